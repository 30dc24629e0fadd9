// Small payloads for the extraction tests, the fuzzer's seeds and the benchmark: record
// encoders in the installation data layout (zlib streams at level 9), and (MemoryPayloadStream.h)
// a read-only stream over bytes in memory that reads and seeks as the payload's resource stream does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "MemoryPayloadStream.h"

namespace lvtest {

std::string Compress(const std::string& bytes, int level = 9);

std::string EncodeHeader(uint16_t count, int32_t total);
std::string EncodeDirectory(const std::string& name);
// A file record with the given fields and data field, as they stand (damage included).
std::string EncodeFile(const std::string& name, int32_t size, int32_t compressedSize, const std::string& data);
// A well-formed file record: the content compressed at level 9 with exact sizes.
std::string EncodeFile(const std::string& name, const std::string& content);
std::string EncodeType(uint16_t type);

// Builds a payload record by record; the header's count and total follow the records unless set.
class PayloadBuilder {
public:
    PayloadBuilder& Directory(const std::string& name);
    PayloadBuilder& File(const std::string& name, const std::string& content);
    PayloadBuilder& RawFile(const std::string& name, int32_t size, int32_t compressedSize, const std::string& data);
    PayloadBuilder& Type(uint16_t type);
    PayloadBuilder& Total(int32_t total);
    std::string Build() const;

private:
    std::string records_;
    uint16_t count_ = 0;
    int64_t sum_ = 0;
    bool totalSet_ = false;
    int32_t total_ = 0;
};

// Deterministic contents: incompressible, text-like and highly repetitive bytes.
std::string RandomBytes(size_t size, uint64_t seed);
std::string TextBytes(size_t size, uint64_t seed);

}  // namespace lvtest
