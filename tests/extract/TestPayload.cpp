// Payload encoders and the in-memory payload stream for tests, fuzzing and benchmarks.
#include "TestPayload.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include "rtl/little_endian.h"

namespace lvtest {

namespace {
// The length goes in one byte ahead of the characters, with no terminator, so 255 is the longest
// name that fits; a longer one throws before anything is appended.
void PutName(std::string& out, const std::string& name) {
    if (name.size() > 255) throw std::invalid_argument("name over 255 bytes");
    out.push_back(char(name.size()));
    out += name;
}
// Advances the caller's state by a fixed step and returns a mixed copy of it, so equal seeds give
// equal sequences.
uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
}  // namespace

std::string Compress(const std::string& bytes, int level) {
    // size starts as the worst-case capacity and compress2 overwrites it with the length really
    // written, hence the resize below.
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  uLong(bytes.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string EncodeHeader(uint16_t count, int32_t total) {
    std::string out;
    le::Put16(out, count);
    le::Put32(out, uint32_t(total));
    return out;
}

std::string EncodeDirectory(const std::string& name) {
    std::string out;
    le::Put16(out, 1);
    PutName(out, name);
    return out;
}

// Neither size is checked against data, so a test can make the fields disagree with the bytes that
// follow.
std::string EncodeFile(const std::string& name, int32_t size, int32_t compressedSize, const std::string& data) {
    std::string out;
    le::Put16(out, 2);
    PutName(out, name);
    le::Put32(out, uint32_t(size));
    le::Put32(out, uint32_t(compressedSize));
    out += data;
    return out;
}

// Empty content still yields a non-empty zlib stream: size is 0 while compressedSize is not.
std::string EncodeFile(const std::string& name, const std::string& content) {
    std::string data = Compress(content);
    return EncodeFile(name, int32_t(content.size()), int32_t(data.size()), data);
}

std::string EncodeType(uint16_t type) {
    std::string out;
    le::Put16(out, type);
    return out;
}

PayloadBuilder& PayloadBuilder::Directory(const std::string& name) {
    records_ += EncodeDirectory(name);
    ++count_;
    return *this;
}

PayloadBuilder& PayloadBuilder::File(const std::string& name, const std::string& content) {
    records_ += EncodeFile(name, content);
    sum_ += int64_t(content.size());
    ++count_;
    return *this;
}

PayloadBuilder& PayloadBuilder::RawFile(const std::string& name, int32_t size, int32_t compressedSize,
                                        const std::string& data) {
    records_ += EncodeFile(name, size, compressedSize, data);
    // The claimed size counts towards the total, not the length of data; a negative one lowers it.
    sum_ += size;
    ++count_;
    return *this;
}

PayloadBuilder& PayloadBuilder::Type(uint16_t type) {
    records_ += EncodeType(type);
    ++count_;
    return *this;
}

// Overrides the running sum wherever it comes in the chain, since the choice is made in Build.
PayloadBuilder& PayloadBuilder::Total(int32_t total) {
    totalSet_ = true;
    total_ = total;
    return *this;
}

// The header is made last, when count and sum are known; the builder is left unchanged, so more
// records can be added and Build called again.
std::string PayloadBuilder::Build() const {
    return EncodeHeader(count_, totalSet_ ? total_ : int32_t(sum_)) + records_;
}

std::string RandomBytes(size_t size, uint64_t seed) {
    std::string out(size, '\0');
    uint64_t state = seed;
    for (size_t i = 0; i < size; i += 8) {
        uint64_t v = NextRandom(state);
        // The last copy is cut to what remains: for size 13, 8 bytes and then 5.
        std::memcpy(out.data() + i, &v, std::min<size_t>(8, size - i));
    }
    return out;
}

std::string TextBytes(size_t size, uint64_t seed) {
    static const char* const kWords[] = {"lumivane", "theme", "window", "colour", "the", "of", "and", "bitmap",
                                         "setting", "a", "desktop", "file", "to", "program", "in", "shortcut",
                                         "corvandel", "pattern", "wallpaper", "is", "folder", "registry"};
    std::string out;
    // The last word can overshoot by at most 10 bytes (nine letters and a line break from size -
    // 1), so 16 spare bytes prevent a reallocation.
    out.reserve(size + 16);
    uint64_t state = seed;
    int column = 0;
    while (out.size() < size) {
        const char* w = kWords[NextRandom(state) % (sizeof kWords / sizeof kWords[0])];
        out += w;
        column += int(std::strlen(w)) + 1;
        if (column > 70) {
            out += "\r\n";
            column = 0;
        } else {
            out += ' ';
        }
    }
    // Cuts the overshoot to the exact size, possibly inside a word or between \r and \n.
    out.resize(size);
    return out;
}

}  // namespace lvtest
