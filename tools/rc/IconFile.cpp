// An .ico file: ICONDIR (WORD 0, WORD 1, WORD count) and 16-byte entries (BYTE width, height,
// colour count, 0; WORD planes, bit count; DWORD size, DWORD offset). The group resource keeps the
// same fields in 14-byte entries whose last WORD is the id of the RT_ICON resource.
#include "IconFile.h"

#include <stdexcept>

namespace rc {
namespace {

uint16_t Get16(const std::string& s, size_t at) { return uint16_t((unsigned char)s[at] | ((unsigned char)s[at + 1] << 8)); }
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | (uint32_t(Get16(s, at + 2)) << 16); }
void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, uint16_t(v & 0xFFFF));
    Put16(s, uint16_t(v >> 16));
}

}  // namespace

SplitIcon SplitIconFile(const std::string& f, uint16_t firstId) {
    if (f.size() < 6 || Get16(f, 0) != 0 || Get16(f, 2) != 1) throw std::runtime_error("not an icon file");
    uint16_t count = Get16(f, 4);
    if (count == 0) throw std::runtime_error("icon file without images");
    if (f.size() < 6 + 16u * count) throw std::runtime_error("icon file is truncated");
    if (uint32_t(firstId) + count - 1 > 0xFFFF) throw std::runtime_error("too many icon images");
    SplitIcon out;
    Put16(out.group, 0);
    Put16(out.group, 1);
    Put16(out.group, count);
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + 16u * i;
        uint32_t size = Get32(f, e + 8), offset = Get32(f, e + 12);
        if (size == 0 || offset > f.size() || size > f.size() - offset)
            throw std::runtime_error("icon image " + std::to_string(i + 1) + " lies outside the file");
        std::string image = f.substr(offset, size);
        uint16_t planes = Get16(f, e + 4), bits = Get16(f, e + 6);
        // Many files leave planes and bit count 0 in the directory; the bitmap header has them.
        if ((planes == 0 || bits == 0) && image.size() >= 40 && Get32(image, 0) == 40) {
            planes = Get16(image, 12);
            bits = Get16(image, 14);
        }
        out.group.append(f, e, 4);
        Put16(out.group, planes);
        Put16(out.group, bits);
        Put32(out.group, size);
        Put16(out.group, uint16_t(firstId + i));
        out.images.push_back(std::move(image));
    }
    return out;
}

}  // namespace rc
