// The installation data layout in numbers: record types, field sizes and the limits that a
// well-formed payload keeps. Shared by the writer, the verifier and the tools.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace payload {

constexpr uint16_t kDirectoryRecord = 1;
constexpr uint16_t kFileRecord = 2;

constexpr size_t kHeaderSize = 6;           // u16 record count, i32 total size
constexpr size_t kMaxRecords = 65535;       // the count is an unsigned 16-bit field
constexpr size_t kMaxNameLength = 255;      // names are one length byte plus the bytes
constexpr int64_t kMaxSize = 0x7FFFFFFF;    // sizes are handled as signed 32-bit integers

// A payload that cannot be built, or a source that cannot be read.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void PutU16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

inline void PutU32(std::string& out, uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace payload
