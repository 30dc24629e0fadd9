// Reading and writing the appended resource section (layout in resources_format.h). Shared by the
// loader of the platform, the resource compiler and the resource tool.
#include "kernel32/resources_format.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "rtl/little_endian.h"

namespace w32::res {
namespace {

using le::Get16;
using le::Get32;
using le::Get64;
using le::Put16;
using le::Put32;
using le::Put64;

// Converts between resource sections in bytes and lists of keys and data. For writing,
// WriteSection pads the program, lets WriteSectionBody lay out and emit the section, and adds the
// trailer; for reading, ParseTrailer finds the section from the end of the file and ParseSection
// turns its directory into entries. ParseKey and ParseType make keys from user text, while
// TypeText and NameText turn keys back into text. ReadAt and WriteAll are the descriptor
// primitives, which hide interrupted and partial transfers.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Only a to z change; other bytes, including those above 0x7F, pass through whatever the locale.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// A key of a directory entry: an id, or a string in the pool.
bool ReadKey(uint32_t raw, const uint8_t* pool, uint64_t poolSize, ResKey& key) {
    // Without the flag the word must be a 16-bit id, so 0x10000 to 0x7FFFFFFF are refused.
    if (!(raw & kStringFlag)) {
        if (raw > 0xFFFF) return false;
        key = ResKey::Id(uint16_t(raw));
        return true;
    }
    // Example: 0x80000005 means pool offset 5, with the length in bytes 5 and 6 and the text from
    // byte 7. The 64-bit type keeps the sums below from wrapping.
    uint64_t at = raw & ~kStringFlag;
    if (at + 2 > poolSize) return false;
    uint16_t len = Get16(pool + at);
    if (len == 0 || at + 2 + len > poolSize) return false;
    key.isId = false;
    key.id = 0;
    key.text.assign(reinterpret_cast<const char*>(pool + at + 2), len);
    return true;
}

bool WriteZeros(int fd, uint64_t n) {
    static const char zeros[4096] = {};
    while (n > 0) {
        size_t k = size_t(std::min<uint64_t>(n, sizeof zeros));
        if (!WriteAll(fd, zeros, k)) return false;
        n -= k;
    }
    return true;
}

// Copies exactly s.Size() bytes of a file-backed source or returns an error; the offsets in the
// directory are already written by then, so a shorter block would shift the data behind it.
std::string CopyRange(int out, const Source& s) {
    FILE* in = std::fopen(s.path.c_str(), "rb");
    if (!in) return s.path + ": " + std::strerror(errno);
    std::string error;
    if (fseeko(in, off_t(s.offset), SEEK_SET) != 0) error = s.path + ": " + std::strerror(errno);
    std::vector<char> buffer(1 << 20);
    uint64_t left = s.size;
    while (error.empty() && left > 0) {
        size_t want = size_t(std::min<uint64_t>(left, buffer.size()));
        size_t got = std::fread(buffer.data(), 1, want, in);
        // fread comes up short at the end of the file or on an error; ferror tells which.
        if (got != want) {
            error = s.path + (std::ferror(in) ? ": read error" : ": file shorter than expected");
            break;
        }
        if (!WriteAll(out, buffer.data(), got)) error = std::string("write error: ") + std::strerror(errno);
        left -= got;
    }
    std::fclose(in);
    return error;
}

}  // namespace

// Keys are compared byte by byte, so capitals make "Main" and "MAIN" the same key. ReadKey, in
// contrast, takes pool text as stored.
ResKey ResKey::Name(std::string_view s) { return ResKey{false, 0, Upper(s)}; }

bool ResKey::operator<(const ResKey& o) const {
    if (isId != o.isId) return isId;
    return isId ? id < o.id : text < o.text;
}

std::optional<ResKey> ParseKey(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string_view digits = s[0] == '#' ? s.substr(1) : s;
    // Examples: "10" and "#10" give id 10, "12AB" gives a string, and "#" or "#AB" gives nothing.
    bool numeric = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
        // The digit limit keeps std::stoul from throwing on a huge number. It counts leading zeros
        // too, so "000010" is refused.
        if (digits.size() > 5) return std::nullopt;
        unsigned long v = std::stoul(std::string(digits));
        if (v > 0xFFFF) return std::nullopt;
        return ResKey::Id(uint16_t(v));
    }
    // A string's length is stored as a u16 in the pool, hence the upper limit.
    if (s[0] == '#' || s.size() > 0xFFFF) return std::nullopt;
    return ResKey::Name(s);
}

namespace {
// Searched in both directions, by ParseType and TypeSymbol. The names must be in capitals, because
// ParseType compares them with upper-cased input.
const std::pair<const char*, uint16_t> kTypes[] = {
    {"CURSOR", 1},  {"BITMAP", 2},        {"ICON", 3},         {"MENU", 4},      {"DIALOG", 5},
    {"STRING", 6},  {"FONTDIR", 7},       {"FONT", 8},         {"ACCELERATOR", 9}, {"RCDATA", 10},
    {"MESSAGETABLE", 11}, {"GROUP_CURSOR", 12}, {"GROUP_ICON", 14}, {"VERSION", 16}, {"MANIFEST", 24},
};
}  // namespace

// An unknown id gives an empty string, not null, so TypeText can test the first character
// directly.
const char* TypeSymbol(uint16_t id) {
    for (auto& t : kTypes)
        if (t.second == id) return t.first;
    return "";
}

// Example: "rt_icon" becomes "RT_ICON", then "ICON", and gives id 3. Text that matches no symbol
// goes to ParseKey with its prefix intact, so "RT_FOO" stays the string "RT_FOO".
std::optional<ResKey> ParseType(std::string_view s) {
    std::string upper = Upper(s);
    if (upper.rfind("RT_", 0) == 0) upper.erase(0, 3);
    for (auto& t : kTypes)
        if (upper == t.first) return ResKey::Id(t.second);
    return ParseKey(s);
}

std::string TypeText(const ResKey& k) {
    if (!k.isId) return k.text;
    const char* sym = TypeSymbol(k.id);
    return *sym ? sym : std::to_string(k.id);
}

std::string NameText(const ResKey& k) { return k.isId ? std::to_string(k.id) : k.text; }

// `t` points at the file's last 32 bytes. The layout is filled before it is checked, so its
// numbers count only when the result is Valid.
TrailerState ParseTrailer(const uint8_t* t, uint64_t fileSize, Layout& layout) {
    if (fileSize < kTrailerSize || std::memcmp(t + 24, kTrailerMagic, 8) != 0) return TrailerState::None;
    layout.programSize = Get64(t);
    layout.sectionOffset = Get64(t + 8);
    layout.sectionSize = Get64(t + 16);
    // Example: a 9232-byte file has room 9200; a section at 8192 must then be exactly 1008 bytes,
    // ending where the trailer starts.
    uint64_t room = fileSize - kTrailerSize;
    // Each test is made so that no sum can overflow.
    if (layout.sectionOffset > room || layout.sectionSize != room - layout.sectionOffset ||
        layout.programSize > layout.sectionOffset || layout.sectionSize < kSectionHeaderSize)
        return TrailerState::Damaged;
    return TrailerState::Valid;
}

// On failure `entries` is left empty, even when earlier entries were read successfully.
bool ParseSection(const uint8_t* s, uint64_t size, std::vector<Entry>& entries) {
    entries.clear();
    if (size < kSectionHeaderSize || std::memcmp(s, kSectionMagic, 8) != 0) return false;
    uint64_t count = Get32(s + 8), entriesAt = Get32(s + 12), poolAt = Get32(s + 16), poolSize = Get32(s + 20);
    if (Get64(s + 24) != size) return false;
    // Dividing the room by the entry size bounds the count without a multiplication, and also
    // bounds the reserve below.
    if (entriesAt > size || count > (size - entriesAt) / kEntrySize) return false;
    if (poolAt > size || poolSize > size - poolAt) return false;
    const uint8_t* pool = s + poolAt;
    entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = s + entriesAt + i * kEntrySize;
        Entry entry;
        if (!ReadKey(Get32(e), pool, poolSize, entry.type) || !ReadKey(Get32(e + 4), pool, poolSize, entry.name))
            return entries.clear(), false;
        entry.language = Get16(e + 8);
        entry.dataOffset = Get64(e + 16);
        entry.dataSize = Get64(e + 24);
        if (entry.dataOffset > size || entry.dataSize > size - entry.dataOffset || entry.dataSize > 0xFFFFFFFFu)
            return entries.clear(), false;
        entries.push_back(std::move(entry));
    }
    return true;
}

std::string WriteSectionBody(int fd, std::vector<Source> sources, uint64_t* size) {
    // Sorting puts equal keys side by side, so the duplicate check need only compare neighbours.
    // It must also precede the word and offset lists, which are matched to sources by index.
    std::stable_sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) {
        if (!(a.type == b.type)) return a.type < b.type;
        if (!(a.name == b.name)) return a.name < b.name;
        return a.language < b.language;
    });
    for (size_t i = 1; i < sources.size(); ++i)
        if (sources[i].type == sources[i - 1].type && sources[i].name == sources[i - 1].name &&
            sources[i].language == sources[i - 1].language)
            return "duplicate resource " + TypeText(sources[i].type) + " " + NameText(sources[i].name);

    // String pool: each distinct string once.
    std::string pool;
    std::map<std::string, uint32_t> placed;
    // Returns the directory word for a key, adding its text to the pool on first use. Example:
    // "MAIN" as the first string gets 0x80000000 and takes 2 + 4 bytes, so the next new string
    // gets 0x80000006.
    auto keyWord = [&](const ResKey& k) -> uint32_t {
        if (k.isId) return k.id;
        auto it = placed.find(k.text);
        if (it != placed.end()) return it->second;
        uint32_t word = kStringFlag | uint32_t(pool.size());
        Put16(pool, uint16_t(k.text.size()));
        pool += k.text;
        placed.emplace(k.text, word);
        return word;
    };
    std::vector<uint32_t> typeWords, nameWords;
    for (auto& s : sources) {
        typeWords.push_back(keyWord(s.type));
        nameWords.push_back(keyWord(s.name));
    }

    uint64_t entriesAt = kSectionHeaderSize;
    uint64_t poolAt = entriesAt + kEntrySize * sources.size();
    // The pool must be complete here, since data starts behind it. Example: two entries and a
    // 6-byte pool give poolAt 96 and first data at 112; a 20-byte block there puts the next one at
    // 144.
    uint64_t at = AlignUp(poolAt + pool.size(), kDataAlignment);
    std::vector<uint64_t> offsets;
    for (auto& s : sources) {
        if (s.Size() > 0xFFFFFFFFu) return "resource " + NameText(s.name) + " is larger than 4 GB";
        offsets.push_back(at);
        at = AlignUp(at + s.Size(), kDataAlignment);
    }
    uint64_t sectionSize = at;
    // The header stores the directory and pool positions as u32, while data offsets are u64 and
    // may lie beyond 4 GB.
    if (poolAt + pool.size() > 0xFFFFFFFFu) return "resource directory too large";

    // The field order must match the fixed byte positions that ParseSection reads, such as the
    // count at 8 and the section size at 24.
    std::string head(kSectionMagic, 8);
    Put32(head, uint32_t(sources.size()));
    Put32(head, uint32_t(entriesAt));
    Put32(head, uint32_t(poolAt));
    Put32(head, uint32_t(pool.size()));
    Put64(head, sectionSize);
    for (size_t i = 0; i < sources.size(); ++i) {
        Put32(head, typeWords[i]);
        Put32(head, nameWords[i]);
        Put16(head, sources[i].language);
        Put16(head, 0);
        Put32(head, 0);
        Put64(head, offsets[i]);
        Put64(head, sources[i].Size());
    }
    head += pool;

    // The layout checks are done before the first write; a failure from here on can leave a
    // partial section in fd.
    std::string err = "write error";
    if (!WriteAll(fd, head.data(), head.size())) return err + ": " + std::strerror(errno);
    uint64_t written = head.size();
    for (size_t i = 0; i < sources.size(); ++i) {
        // `written` is the position within the section. In the example, 10 zeros lead from 102 to
        // 112, and 12 more from 132 to 144.
        if (!WriteZeros(fd, offsets[i] - written)) return err + ": " + std::strerror(errno);
        const Source& s = sources[i];
        if (s.path.empty()) {
            if (!WriteAll(fd, s.bytes.data(), s.bytes.size())) return err + ": " + std::strerror(errno);
        } else {
            std::string e = CopyRange(fd, s);
            if (!e.empty()) return e;
        }
        written = offsets[i] + s.Size();
    }
    // Padding after the last block makes the byte count equal the declared size, which
    // ParseSection requires.
    if (!WriteZeros(fd, sectionSize - written)) return err + ": " + std::strerror(errno);
    *size = sectionSize;
    return {};
}

std::string WriteSection(int fd, uint64_t programSize, std::vector<Source> sources) {
    // Example: a 5000-byte program gets 3192 zeros and its section at 8192; an empty program gets
    // its section at 0.
    uint64_t sectionOffset = AlignUp(programSize, kSectionAlignment), sectionSize = 0;
    if (!WriteZeros(fd, sectionOffset - programSize)) return std::string("write error: ") + std::strerror(errno);
    std::string error = WriteSectionBody(fd, std::move(sources), &sectionSize);
    if (!error.empty()) return error;
    std::string err = "write error";
    std::string trailer;
    Put64(trailer, programSize);
    Put64(trailer, sectionOffset);
    Put64(trailer, sectionSize);
    // Three u64 values and the magic make up 32 bytes, with the magic at byte 24, where
    // ParseTrailer looks for it.
    trailer.append(kTrailerMagic, 8);
    if (!WriteAll(fd, trailer.data(), trailer.size())) return err + ": " + std::strerror(errno);
    return {};
}

// write may accept only part of the data, so the loop goes on with the rest. A length of zero
// succeeds without a call.
bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// pread does not move the descriptor's position. When the result is false, the buffer may be
// partly filled.
bool ReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        offset += uint64_t(r);
    }
    return true;
}

}  // namespace w32::res
