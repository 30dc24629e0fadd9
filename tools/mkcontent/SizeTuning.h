// Fitting a file to the compressed size that the payload's table gives it: a file is made from
// a whole-number knob whose growth makes the zlib stream grow (more random bytes, fewer
// posterised colours, more filler text), and the knob is searched until the level-9 stream has
// exactly the wanted length. Everything is deterministic: the same inputs give the same file.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The length of the zlib stream that the payload writer makes of bytes.
uint64_t CompressedSize(const std::string& bytes);

// A zlib stream started on a fixed beginning, so that the lengths of many files that share it
// cost only the compression of their different ends.
class StreamPrefix {
public:
    explicit StreamPrefix(const std::string& prefix);
    ~StreamPrefix();
    StreamPrefix(const StreamPrefix&) = delete;
    StreamPrefix& operator=(const StreamPrefix&) = delete;
    // The length of the stream of prefix + suffix, as CompressedSize would give it.
    uint64_t SizeWith(const std::string& suffix) const;

private:
    mutable z_stream stream_{};
    uint64_t written_ = 0;
};

// A knob in [lo, hi] for which sizeOf(knob) is exactly target, or nothing. The size is taken to
// grow with the knob, roughly: a bisection finds where it crosses the target, then the knobs
// around that point are tried, nearest first, within `window` on either side.
std::optional<uint64_t> FindKnob(uint64_t target, uint64_t lo, uint64_t hi,
                                 const std::function<uint64_t(uint64_t)>& sizeOf, uint64_t window = 96);

// The bytes make(knob) whose stream is exactly target bytes long, found as FindKnob does.
std::optional<std::string> FitCompressedSize(uint64_t target, uint64_t lo, uint64_t hi,
                                             const std::function<std::string(uint64_t)>& make, uint64_t window = 96);
