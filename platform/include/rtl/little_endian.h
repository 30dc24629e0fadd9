// Little-endian integers in byte buffers: the one reader and writer of the 16, 32 and 64 bit
// fields of the formats we read and write (the payload, resources, icons, bitmaps, links).
#pragma once

#include <cstdint>
#include <string>

namespace le {

inline uint16_t Get16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Get32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Get64(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

inline void Put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline void Put32(std::string& out, uint32_t v) {
    Put16(out, uint16_t(v & 0xFFFF));
    Put16(out, uint16_t(v >> 16));
}
inline void Put64(std::string& out, uint64_t v) {
    Put32(out, uint32_t(v & 0xFFFFFFFFu));
    Put32(out, uint32_t(v >> 32));
}

}  // namespace le
