// A payload held in memory for the tests, the fuzzer and the benchmark: the run time's memory
// stream, which reads and seeks as the payload's resource stream does, over bytes of its own.
// It counts its reads.
#pragma once
#include <cstdint>
#include <string>

#include "payload/Streams.h"

namespace lvtest {

class MemoryPayloadStream : public TCustomMemoryStream {
public:
    explicit MemoryPayloadStream(std::string bytes) : bytes_(std::move(bytes)) {
        SetPointer(reinterpret_cast<const uint8_t*>(bytes_.data()), int32_t(bytes_.size()));
    }
    MemoryPayloadStream(const MemoryPayloadStream&) = delete;  // the stream points into bytes_
    MemoryPayloadStream& operator=(const MemoryPayloadStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override {
        ++reads_;
        return TCustomMemoryStream::Read(buffer, count);
    }
    int32_t ReadInPlace(const uint8_t** data, int32_t count) override {
        ++reads_;
        return TCustomMemoryStream::ReadInPlace(data, count);
    }
    int Reads() const { return reads_; }

private:
    std::string bytes_;
    int reads_ = 0;
};

}  // namespace lvtest
