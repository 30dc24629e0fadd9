// The compressed-size search.
#include "SizeTuning.h"

#include <stdexcept>
#include <vector>

#include "PayloadWriter.h"

namespace {

// Runs deflate over input with the given flush, counting what it writes.
uint64_t Feed(z_stream& z, const std::string& input, int flush) {
    std::vector<unsigned char> out(1 << 16);
    uint64_t written = 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib failed");
        written += out.size() - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return written;
}

}  // namespace

uint64_t CompressedSize(const std::string& bytes) { return payload::CompressStream(bytes).size(); }

StreamPrefix::StreamPrefix(const std::string& prefix) {
    // The payload writer's settings: level 9, a 32 KiB window, the default memory level.
    const payload::StreamOptions options;
    if (deflateInit2(&stream_, options.level, Z_DEFLATED, 15, options.memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start zlib");
    written_ = Feed(stream_, prefix, Z_NO_FLUSH);
}

StreamPrefix::~StreamPrefix() { deflateEnd(&stream_); }

uint64_t StreamPrefix::SizeWith(const std::string& suffix) const {
    z_stream copy{};
    if (deflateCopy(&copy, &stream_) != Z_OK) throw std::runtime_error("cannot copy a zlib stream");
    uint64_t rest = Feed(copy, suffix, Z_FINISH);
    deflateEnd(&copy);
    return written_ + rest;
}

std::optional<uint64_t> FindKnob(uint64_t target, uint64_t lo, uint64_t hi,
                                 const std::function<uint64_t(uint64_t)>& sizeOf, uint64_t window) {
    // The first knob whose size reaches the target, as far as a bisection can tell.
    uint64_t a = lo, b = hi;
    while (a < b) {
        uint64_t mid = a + (b - a) / 2;
        if (sizeOf(mid) < target) a = mid + 1;
        else b = mid;
    }
    // The size wanders a little around its trend, so the exact value may lie a few knobs away.
    for (uint64_t d = 0; d <= window; ++d) {
        if (a + d <= hi && sizeOf(a + d) == target) return a + d;
        if (d > 0 && d <= a - lo && sizeOf(a - d) == target) return a - d;
    }
    return std::nullopt;
}

std::optional<std::string> FitCompressedSize(uint64_t target, uint64_t lo, uint64_t hi,
                                             const std::function<std::string(uint64_t)>& make, uint64_t window) {
    auto knob = FindKnob(target, lo, hi, [&](uint64_t k) { return CompressedSize(make(k)); }, window);
    if (!knob) return std::nullopt;
    return make(*knob);
}
