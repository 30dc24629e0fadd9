// The resource section that we append to a program file, and how it is read and written.
//
// A file with resources looks like this (all integers little-endian):
//
//   [program: programSize bytes, untouched]
//   [zero padding up to the next multiple of 4096]
//   [section: header, directory entries, string pool, data blocks each aligned to 16 bytes]
//   [trailer, 32 bytes: u64 programSize, u64 sectionOffset, u64 sectionSize, magic "LVRSEND1"]
//
// A resource file made by the compiler is the same thing with an empty program (programSize 0),
// so the loader and the resource tool open both alike.
//
// Section header, 32 bytes: magic "LVRSRC01", u32 entryCount, u32 entriesOffset, u32 stringsOffset,
// u32 stringsSize, u64 sectionSize (offsets relative to the section's first byte).
// Directory entry, 32 bytes: u32 type, u32 name, u16 language, u16 0, u32 0, u64 dataOffset,
// u64 dataSize. A type or name below 0x10000 is a numeric id; with bit 31 set, the low bits are
// the offset in the string pool of a string: u16 length, then that many bytes (ANSI, upper case).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace w32::res {

inline constexpr char kSectionMagic[8] = {'L', 'V', 'R', 'S', 'R', 'C', '0', '1'};
inline constexpr char kTrailerMagic[8] = {'L', 'V', 'R', 'S', 'E', 'N', 'D', '1'};
inline constexpr uint64_t kTrailerSize = 32;
inline constexpr uint64_t kSectionHeaderSize = 32;
inline constexpr uint64_t kEntrySize = 32;
inline constexpr uint64_t kSectionAlignment = 4096;  // in the file, so the section maps page-aligned
inline constexpr uint64_t kDataAlignment = 16;       // of each data block within the section
inline constexpr uint32_t kStringFlag = 0x80000000u;

// A resource type or name: a numeric id, or a string kept in capitals.
struct ResKey {
    bool isId = true;
    uint16_t id = 0;
    std::string text;  // upper case when !isId

    static ResKey Id(uint16_t id) { return ResKey{true, id, {}}; }
    static ResKey Name(std::string_view s);  // upper-cases s
    bool operator==(const ResKey& o) const { return isId == o.isId && (isId ? id == o.id : text == o.text); }
    bool operator<(const ResKey& o) const;  // ids before names, ids by value, names by text
};

// Parses a type or name as a user writes it: a decimal number or "#123" is an id, anything else a
// string (upper-cased). Empty strings and ids above 65535 are rejected.
std::optional<ResKey> ParseKey(std::string_view s);
// The usual symbolic name of a numeric type ("RCDATA"), or empty.
const char* TypeSymbol(uint16_t id);
// Parses a type as the tools accept it: a symbolic name (RCDATA, DIALOG, ICON, GROUP_ICON ...), a
// number, "#number", or any other string.
std::optional<ResKey> ParseType(std::string_view s);
// Readable form: the symbolic type name or the number, or the string.
std::string TypeText(const ResKey& k);
std::string NameText(const ResKey& k);

struct Entry {
    ResKey type;
    ResKey name;
    uint16_t language = 0;
    uint64_t dataOffset = 0;  // relative to the section
    uint64_t dataSize = 0;
};

// Where a file's section lies, read from its trailer.
struct Layout {
    uint64_t programSize = 0;    // bytes of the program in front of the section
    uint64_t sectionOffset = 0;  // file offset of the section
    uint64_t sectionSize = 0;
};

enum class TrailerState { None, Valid, Damaged };

// Reads the trailer from the last 32 bytes of a file of fileSize bytes. None: no trailer magic (a
// plain program); Damaged: the magic is there but the numbers do not fit the file.
TrailerState ParseTrailer(const uint8_t* trailer, uint64_t fileSize, Layout& layout);

// Reads and checks the directory of a section held in memory. Any inconsistency (an entry or string
// outside the section, a size that does not fit) makes the whole section invalid: returns false.
bool ParseSection(const uint8_t* section, uint64_t sectionSize, std::vector<Entry>& entries);

// One resource to be written: its bytes come from memory or from a range of a file.
struct Source {
    ResKey type;
    ResKey name;
    uint16_t language = 0;
    std::string bytes;     // used when path is empty
    std::string path;      // a file to copy the data from
    uint64_t offset = 0;   // range of that file
    uint64_t size = 0;
    uint64_t Size() const { return path.empty() ? bytes.size() : size; }

    static Source Bytes(ResKey type, ResKey name, std::string bytes) {
        Source s;
        s.type = std::move(type);
        s.name = std::move(name);
        s.bytes = std::move(bytes);
        return s;
    }
    static Source FileRange(ResKey type, ResKey name, std::string path, uint64_t offset, uint64_t size,
                            uint16_t language = 0) {
        Source s;
        s.type = std::move(type);
        s.name = std::move(name);
        s.language = language;
        s.path = std::move(path);
        s.offset = offset;
        s.size = size;
        return s;
    }
};

// Writes padding, section and trailer to fd, which is positioned at programSize (the end of the
// program part). Data is copied in chunks, never held whole. Returns an error text, empty on success.
std::string WriteSection(int fd, uint64_t programSize, std::vector<Source> sources);
// Writes the section alone (header, directory, pool, data) at fd's position; *size gets its size.
std::string WriteSectionBody(int fd, std::vector<Source> sources, uint64_t* size);

// Whole reads and writes on a host file descriptor; false on an error or an early end.
bool ReadAt(int fd, void* buffer, size_t n, uint64_t offset);
bool WriteAll(int fd, const void* data, size_t n);

}  // namespace w32::res
