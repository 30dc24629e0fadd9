// Deterministic made-up file contents for test payloads: the same kind, size and seed always
// give the same bytes. Content is produced block by block on demand, so a source of a gigabyte
// costs a few kilobytes of memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ContentSource.h"

namespace payload {

enum class ContentKind {
    Zeros,   // all zero bytes: compresses to almost nothing
    Text,    // readable words in lines ending CR LF: compresses to about a third
    Random,  // uniform pseudo-random bytes: the zlib stream comes out slightly longer
    Mixed,   // 4 KiB blocks of random data, text, tables and zeros: about half
};

// "zeros", "text", "random", "mixed"; false for anything else.
bool ParseContentKind(const std::string& name, ContentKind* kind);
const char* ContentKindName(ContentKind kind);

std::unique_ptr<ContentSource> SyntheticSource(ContentKind kind, uint64_t size, uint64_t seed);
std::string SyntheticBytes(ContentKind kind, uint64_t size, uint64_t seed);

// Mixed content whose blocks are random with the given share (0 to 1) and otherwise repeat
// structure (tables, words, zeros); the share steers how well the result compresses.
std::unique_ptr<ContentSource> MixedSource(uint64_t size, uint64_t seed, double randomShare);

// A small deterministic pseudo-random generator (splitmix64), for content and for tests.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }

private:
    uint64_t state_;
};

}  // namespace payload
