// The synthetic content generators. Every block is made from (seed, block index) alone, so a
// source can start again anywhere and the bytes never depend on how they were read.
#include "SyntheticContent.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace payload {
namespace {

// Generator serves a stream by position: Read turns pos_ into a block index, has Fill build that
// block if it isn't the cached one, and copies from it. Fill seeds a fresh SplitMix64 from the
// stream's seed and the index, settles the block's kind and hands the same rng to the matching
// block function. SyntheticSource and MixedSource only choose the constructor arguments. A change
// to kBlock, to the word list or to the number or order of rng draws changes the bytes that
// existing seeds give.
constexpr size_t kBlock = 4096;

const char* const kWords[] = {
    "lumivane", "light",  "vane",    "corvandel", "window",  "theme",   "colour",  "glass",
    "morning",  "the",    "of",      "and",       "a",       "to",      "with",    "field",
    "garden",   "screen", "soft",    "bright",    "shade",   "turns",   "gently",  "over",
    "panel",    "desk",   "evening", "calm",      "blue",    "amber",   "clear",   "frame",
    "quiet",    "each",   "hour",    "lamp",      "north",   "west",    "river",   "stone",
    "in",       "is",     "for",     "your",      "slowly",  "weather", "cloud",   "sun",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The seed is multiplied first, then the shifted block index is XORed in. The extra SplitMix64
// step spreads neighbouring indexes apart, so adjacent blocks don't start from nearly equal
// states.
uint64_t BlockSeed(uint64_t seed, uint64_t block) {
    SplitMix64 mix(seed * 0x100000001B3ULL ^ (block + 0x51ED27ULL));
    return mix.Next();
}

void RandomBlock(SplitMix64& rng, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v = rng.Next();
        // When n is not a multiple of 8, the last round copies only the n - i bytes that are left.
        std::memcpy(out + i, &v, std::min<size_t>(8, n - i));
    }
}

void TextBlock(SplitMix64& rng, uint8_t* out, size_t n) {
    size_t i = 0, column = 0;
    bool sentenceStart = true;
    while (i < n) {
        const char* word = kWords[rng.Below(kWordCount)];
        size_t len = std::strlen(word);
        // The word and the space before it must fit in 68 columns. At column 62 a five-letter word
        // makes 68 and stays; a six-letter word makes 69 and ends the line. The word that didn't
        // fit is dropped and the next round draws another.
        if (column + len + 1 > 68) {
            for (const char* eol = ".\r\n"; *eol && i < n; ++eol) out[i++] = uint8_t(*eol);
            column = 0;
            sentenceStart = true;
            continue;
        }
        if (column > 0 && i < n) out[i++] = ' ', ++column;
        for (size_t k = 0; k < len && i < n; ++k, ++column) {
            char c = word[k];
            // This arithmetic holds only for a to z, so each entry of kWords must start with a
            // lowercase letter.
            if (k == 0 && sentenceStart) c = char(c - 'a' + 'A');
            out[i++] = uint8_t(c);
        }
        sentenceStart = false;
    }
}

void TableBlock(SplitMix64& rng, uint64_t block, uint8_t* out, size_t n) {
    // Rows of 16 bytes: a running number, a small code, a tag and a short name: the kind of
    // repetition a resource table or a help index has.
    static const char* const kTags[] = {"LVTH", "LVFX", "QUAD", "HELP", "GLYF", "FONT"};
    // A 4096-byte block holds 256 rows, so the numbers follow on from block to block: block 2
    // starts at 512.
    uint32_t base = uint32_t(block * 256);
    uint32_t code = uint32_t(rng.Below(1000));
    for (size_t row = 0; row * 16 < n; ++row) {
        uint8_t r[16];
        uint32_t number = base + uint32_t(row);
        std::memcpy(r, &number, 4);
        // The code grows by 0 to 2 a row and stays at or below 999 + 2 * 256 = 1511, so the cut to
        // 16 bits loses nothing.
        code += uint32_t(rng.Below(3));
        uint16_t c16 = uint16_t(code);
        std::memcpy(r + 4, &c16, 2);
        std::memcpy(r + 6, kTags[(row / 4 + block) % 6], 4);
        // Only the first eight words are used here, cut to six bytes ("corvandel" becomes
        // "corvan") or padded with zeros.
        const char* word = kWords[rng.Below(8)];
        std::memset(r + 10, 0, 6);
        std::memcpy(r + 10, word, std::min<size_t>(6, std::strlen(word)));
        std::memcpy(out + row * 16, r, std::min<size_t>(16, n - row * 16));
    }
}

// How one block of a generated stream is made.
enum class BlockKind { Zeros, Text, Random, Table };

class Generator final : public ContentSource {
public:
    // randomShare < 0: every block is `fixed`; otherwise a mix steered by the share.
    Generator(BlockKind fixed, double randomShare, uint64_t size, uint64_t seed)
        : fixed_(fixed), randomShare_(randomShare), size_(size), seed_(seed), block_(kBlock) {}

    uint64_t Size() const override { return size_; }
    // The cached block stays valid, since its bytes depend on the seed and index and not on
    // earlier reads.
    void Rewind() override { pos_ = 0; }
    size_t Read(uint8_t* buffer, size_t n) override {
        size_t done = 0;
        while (done < n && pos_ < size_) {
            uint64_t index = pos_ / kBlock;
            if (index != cached_) Fill(index);
            size_t offset = size_t(pos_ % kBlock);
            // Copies up to the nearest limit: the buffer's end, the block's end or the stream's
            // end. In a 10,000-byte stream with pos_ at 4000 and ample room, the rounds copy 96,
            // 4096 and 1808 bytes.
            size_t k = std::min<uint64_t>({n - done, kBlock - offset, size_ - pos_});
            std::memcpy(buffer + done, block_.data() + offset, k);
            done += k;
            pos_ += k;
        }
        return done;
    }

private:
    // Builds the whole block even where the stream ends inside it, so a shorter stream is a prefix
    // of a longer one with the same settings.
    void Fill(uint64_t index) {
        SplitMix64 rng(BlockSeed(seed_, index));
        BlockKind kind = fixed_;
        if (randomShare_ >= 0) {
            // The top 53 bits over 2^53 give a value in [0, 1), so a share of 0 never picks Random
            // and a share of 1 always does.
            double roll = double(rng.Next() >> 11) / double(1ULL << 53);
            if (roll < randomShare_) {
                kind = BlockKind::Random;
            } else {
                uint64_t pick = rng.Below(10);
                // With a share of 0.5 this makes about 25% text, 20% tables and 5% zeros.
                kind = pick < 5 ? BlockKind::Text : pick < 9 ? BlockKind::Table : BlockKind::Zeros;
            }
        }
        switch (kind) {
            case BlockKind::Zeros: std::fill(block_.begin(), block_.end(), 0); break;
            case BlockKind::Text: TextBlock(rng, block_.data(), kBlock); break;
            case BlockKind::Random: RandomBlock(rng, block_.data(), kBlock); break;
            case BlockKind::Table: TableBlock(rng, index, block_.data(), kBlock); break;
        }
        cached_ = index;
    }

    BlockKind fixed_;
    double randomShare_;
    uint64_t size_, seed_;
    uint64_t pos_ = 0;
    // UINT64_MAX means that no block is cached; pos_ / kBlock can't reach it, so the first Read
    // fills the block.
    uint64_t cached_ = UINT64_MAX;
    std::vector<uint8_t> block_;
};

}  // namespace

bool ParseContentKind(const std::string& name, ContentKind* kind) {
    static const std::pair<const char*, ContentKind> kNames[] = {
        {"zeros", ContentKind::Zeros}, {"text", ContentKind::Text},
        {"random", ContentKind::Random}, {"mixed", ContentKind::Mixed}};
    for (auto& [n, k] : kNames)
        if (name == n) return *kind = k, true;
    return false;
}

const char* ContentKindName(ContentKind kind) {
    switch (kind) {
        case ContentKind::Zeros: return "zeros";
        case ContentKind::Text: return "text";
        case ContentKind::Random: return "random";
        case ContentKind::Mixed: return "mixed";
    }
    return "?";
}

std::unique_ptr<ContentSource> SyntheticSource(ContentKind kind, uint64_t size, uint64_t seed) {
    switch (kind) {
        case ContentKind::Zeros: return std::make_unique<Generator>(BlockKind::Zeros, -1, size, seed);
        case ContentKind::Text: return std::make_unique<Generator>(BlockKind::Text, -1, size, seed);
        case ContentKind::Random: return std::make_unique<Generator>(BlockKind::Random, -1, size, seed);
        case ContentKind::Mixed: break;
    }
    return MixedSource(size, seed, 0.5);
}

std::unique_ptr<ContentSource> MixedSource(uint64_t size, uint64_t seed, double randomShare) {
    // The clamp also keeps the share from going negative, which Generator would take as a request
    // for one fixed kind.
    return std::make_unique<Generator>(BlockKind::Random, std::clamp(randomShare, 0.0, 1.0), size, seed);
}

std::string SyntheticBytes(ContentKind kind, uint64_t size, uint64_t seed) {
    auto source = SyntheticSource(kind, size, seed);
    return ReadAll(*source);
}

}  // namespace payload
