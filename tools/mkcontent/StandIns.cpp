// The binary stand-ins.
#include "StandIns.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "SizeTuning.h"
#include "SyntheticContent.h"

namespace {

constexpr size_t kBlock = 4096;

void FillRandom(char* out, size_t n, uint64_t seed) {
    payload::SplitMix64 rng(seed);
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v = rng.Next();
        std::memcpy(out + i, &v, std::min<size_t>(8, n - i));
    }
}

[[noreturn]] void Unreachable(const std::string& name, uint64_t compressedSize) {
    throw std::runtime_error(name + ": no content of this kind compresses to " + std::to_string(compressedSize) +
                             " bytes");
}

}  // namespace

std::string MakeBinaryStandIn(const std::string& name, uint64_t size, uint64_t compressedSize, uint64_t seed) {
    std::string header = "LUMIVANE STAND-IN FILE\r\nName: " + name +
                         "\r\nProduct: Lumivane 2.4, Corvandel\r\n"
                         "This file takes the place of the product's own in builds of the setup program.\r\n";
    header.push_back('\x1A');  // end of text for anyone who types the file
    header.push_back('\0');
    if (header.size() > size) throw std::runtime_error(name + ": too small for its header");
    const size_t bodySize = size_t(size - header.size());
    auto structure = payload::MixedSource(bodySize, seed, 0.0);
    const std::string body = payload::ReadAll(*structure);

    // Whole blocks of the body turn random in a seeded order, so that the random data lies
    // scattered through the file as code and compressed resources would; the last part of the
    // file, the tail, then takes random bytes one at a time for the exact length.
    const size_t tailSize = std::min<size_t>(16 * 1024, bodySize / 2);
    const size_t tailStart = bodySize - tailSize;
    std::vector<size_t> order((tailStart + kBlock - 1) / kBlock);
    std::iota(order.begin(), order.end(), size_t(0));
    payload::SplitMix64 shuffle(seed ^ 0x5EEDB10CULL);
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[shuffle.Below(i)]);

    auto front = [&](uint64_t randomBlocks) {
        std::string out = header + body.substr(0, tailStart);
        for (size_t k = 0; k < randomBlocks; ++k) {
            size_t start = order[k] * kBlock;
            FillRandom(out.data() + header.size() + start, std::min(kBlock, tailStart - start), seed * 31 + order[k]);
        }
        return out;
    };
    auto tail = [&](uint64_t randomBytes, uint64_t variant) {
        std::string out = body.substr(tailStart);
        FillRandom(out.data(), size_t(randomBytes), seed * 131 + variant);
        return out;
    };

    // The most random blocks that leave the stream no longer than wanted with a plain tail.
    uint64_t lo = 0, hi = order.size();
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo + 1) / 2;
        if (CompressedSize(front(mid) + tail(0, 0)) <= compressedSize) lo = mid;
        else hi = mid - 1;
    }
    const std::string fixed = front(lo);
    const StreamPrefix prefix(fixed);
    // The random bytes of the tail move the length by about a byte each, sometimes by two; other
    // random values of the tail fill the gaps that one set leaves.
    for (uint64_t variant = 0; variant < 64; ++variant) {
        auto knob = FindKnob(compressedSize, 0, tailSize,
                             [&](uint64_t n) { return prefix.SizeWith(tail(n, variant)); });
        if (knob) return fixed + tail(*knob, variant);
    }
    Unreachable(name, compressedSize);
}

std::string PadProgram(const std::string& program, uint64_t size, uint64_t compressedSize, uint64_t seed) {
    if (program.size() > size)
        throw std::runtime_error("the stand-in program is " + std::to_string(program.size()) + " bytes, more than " +
                                 std::to_string(size));
    const uint64_t padding = size - program.size();
    auto make = [&](uint64_t randomBytes) {
        std::string out = program;
        out.resize(size_t(size), '\0');
        FillRandom(out.data() + program.size(), size_t(randomBytes), seed);
        return out;
    };
    auto fitted = FitCompressedSize(compressedSize, 0, padding, make);
    if (!fitted) Unreachable("lv.exe", compressedSize);
    return *fitted;
}
