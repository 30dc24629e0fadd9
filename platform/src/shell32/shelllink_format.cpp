// Encoding of .lnk files. The file holds the header (with the class id of the shell link object,
// the flags and the target's attributes, times and size), the link info with the target's volume
// and its local base path, the description as the name string, and the terminal block.
// No item-id list is written: a shell finds the target through the link info's local base path.
#include "shelllink_format.h"

#include <cstring>

#include "rtl/little_endian.h"

namespace w32 {
namespace {

constexpr DWORD kVolumeIDAndLocalBasePath = 0x1;
constexpr DWORD kShowNormal = 1;  // SW_SHOWNORMAL

class ByteWriter {
public:
    void U16(unsigned v) { le::Put16(bytes_, uint16_t(v)); }
    void U32(DWORD v) { le::Put32(bytes_, v); }
    void Time(const FILETIME& t) {
        U32(t.dwLowDateTime);
        U32(t.dwHighDateTime);
    }
    void Raw(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
    void AnsiZ(const std::string& s) { bytes_.append(s.c_str(), s.size() + 1); }
    void WideZ(const std::u16string& s) {
        for (char16_t c : s) U16(c);
        U16(0);
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Raw(g.Data4, 8);
    }
    size_t Size() const { return bytes_.size(); }
    void PatchU32(size_t at, DWORD v) {
        std::string field;
        le::Put32(field, v);
        bytes_.replace(at, 4, field);
    }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// {00021401-0000-0000-C000-000000000046}, the shell link object's class.
constexpr GUID kLinkClsid = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::string EncodeLinkInfo(const ShellLinkContent& c) {
    const bool unicode = !c.targetWide.empty();
    const DWORD headerSize = unicode ? 0x24 : 0x1C;

    ByteWriter volume;  // VolumeID: size, drive type, serial number, label offset, label
    volume.U32(0);
    volume.U32(c.volume.driveType);
    volume.U32(c.volume.serialNumber);
    volume.U32(0x10);
    volume.AnsiZ(c.volume.label);
    volume.PatchU32(0, DWORD(volume.Size()));
    std::string volumeBytes = volume.Take();

    const DWORD volumeOffset = headerSize;
    const DWORD basePathOffset = volumeOffset + DWORD(volumeBytes.size());
    const DWORD suffixOffset = basePathOffset + DWORD(c.targetAnsi.size() + 1);
    const DWORD basePathUnicodeOffset = suffixOffset + 1;
    const DWORD suffixUnicodeOffset = basePathUnicodeOffset + DWORD((c.targetWide.size() + 1) * 2);

    ByteWriter w;
    w.U32(0);  // LinkInfoSize, patched below
    w.U32(headerSize);
    w.U32(kVolumeIDAndLocalBasePath);
    w.U32(volumeOffset);
    w.U32(basePathOffset);
    w.U32(0);  // no network location
    w.U32(suffixOffset);
    if (unicode) {
        w.U32(basePathUnicodeOffset);
        w.U32(suffixUnicodeOffset);
    }
    w.Raw(volumeBytes.data(), volumeBytes.size());
    w.AnsiZ(c.targetAnsi);
    w.AnsiZ("");  // the common path suffix is empty: the base path is the whole target
    if (unicode) {
        w.WideZ(c.targetWide);
        w.WideZ(u"");
    }
    w.PatchU32(0, DWORD(w.Size()));
    return w.Take();
}

}  // namespace

std::string EncodeShellLink(const ShellLinkContent& c) {
    const bool hasTarget = !c.targetAnsi.empty();
    const bool hasName = !c.description.empty();
    DWORD flags = kIsUnicode;
    if (hasTarget) flags |= kHasLinkInfo;
    if (hasName) flags |= kHasName;

    ByteWriter w;
    w.U32(DWORD(kLinkHeaderSize));
    w.Guid(kLinkClsid);
    w.U32(flags);
    if (hasTarget && c.target.exists) {
        w.U32(c.target.attributes);
        w.Time(c.target.creationTime);
        w.Time(c.target.accessTime);
        w.Time(c.target.writeTime);
        w.U32(c.target.size);
    } else {
        w.U32(0);
        w.Time(FILETIME{});
        w.Time(FILETIME{});
        w.Time(FILETIME{});
        w.U32(0);
    }
    w.U32(0);           // icon index
    w.U32(kShowNormal); // show command
    w.U16(0);           // no hot key
    w.U16(0);           // reserved
    w.U32(0);
    w.U32(0);

    if (hasTarget) {
        std::string info = EncodeLinkInfo(c);
        w.Raw(info.data(), info.size());
    }
    if (hasName) {
        std::u16string name = c.description.substr(0, kMaxDescriptionChars);
        w.U16(unsigned(name.size()));
        for (char16_t ch : name) w.U16(ch);
    }
    w.U32(0);  // terminal block: no extra data
    return w.Take();
}

}  // namespace w32
