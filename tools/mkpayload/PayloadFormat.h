// The installation data layout in numbers: record types, field sizes and the limits that a
// well-formed payload keeps. Shared by the writer, the verifier and the tools.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rtl/little_endian.h"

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





}  // namespace payload
