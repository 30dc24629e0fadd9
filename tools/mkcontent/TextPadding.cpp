// The padded-text generator.
#include "TextPadding.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "SizeTuning.h"
#include "SyntheticContent.h"

// Dropping each CR and writing one before each LF makes both line endings come out alike, and a
// second pass changes nothing. A CR without an LF vanishes.
std::string ToCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') out += "\r\n";
        else out += text[i];
    }
    return out;
}

std::vector<std::string> SentenceLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The CR goes before the empty test, so a blank line ending in CR LF is left out too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        start = end + 1;
    }
    return out;
}

namespace {

// Word-wraps a paragraph into lines of at most width bytes.
std::vector<std::string> Wrap(const std::string& paragraph, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < paragraph.size()) {
        size_t end = paragraph.find(' ', i);
        if (end == std::string::npos) end = paragraph.size();
        std::string word = paragraph.substr(i, end - i);
        i = end + 1;
        if (word.empty()) continue;
        // The 1 is the joining space. A word longer than width is not split: it gets a line of its
        // own that exceeds the limit.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lines of the rule character that fill exactly n bytes, CR LF included, none wider than width.
std::string Rule(size_t n, size_t width, const std::string& prefix) {
    // The smallest line is the prefix, one dash and CR LF; anything less would make the dash count
    // below wrap around.
    const size_t shortest = prefix.size() + 1 + 2;
    if (n < shortest) throw std::runtime_error("no room for the closing rule");
    // Rounds n / (width + 2) up, the 2 being CR LF. For n = 149 and width 72 this is 222 / 74 = 3
    // lines.
    size_t lines = (n + width + 1) / (width + 2);
    while (lines > 1 && n / lines < shortest) --lines;
    std::string out;
    for (size_t k = 0; k < lines; ++k) {
        // The first n % lines lines take one byte more, so the lengths add up to n: 149 over 3
        // lines gives 50, 50 and 49.
        size_t len = n / lines + (k < n % lines ? 1 : 0);
        out += prefix + std::string(len - 2 - prefix.size(), '-') + "\r\n";
    }
    return out;
}

}  // namespace

// Reads variant as a mixed-radix number whose lowest digit belongs to the first group. With "{a|b}
// {x|y|z}" and variant 3, 3 % 2 picks b, then 3 / 2 = 1 picks y. Variants from CountWordings
// upward repeat earlier texts.
std::string ChooseWording(const std::string& source, uint64_t variant) {
    std::string out;
    size_t i = 0;
    while (i < source.size()) {
        size_t open = source.find('{', i);
        if (open == std::string::npos) break;
        size_t close = source.find('}', open);
        if (close == std::string::npos) throw std::runtime_error("a choice of wording is not closed");
        out += source.substr(i, open - i);
        std::vector<std::string> choices;
        for (size_t at = open + 1;;) {
            size_t bar = source.find('|', at);
            // A bar beyond the closing brace belongs to a later group or to plain text, so the
            // last choice ends at the brace.
            if (bar == std::string::npos || bar > close) bar = close;
            choices.push_back(source.substr(at, bar - at));
            if (bar == close) break;
            at = bar + 1;
        }
        out += choices[variant % choices.size()];
        variant /= choices.size();
        i = close + 1;
    }
    return out + source.substr(i);
}

uint64_t CountWordings(const std::string& source) {
    uint64_t count = 1;
    for (size_t open = source.find('{'); open != std::string::npos; open = source.find('{', open + 1)) {
        size_t close = source.find('}', open);
        if (close == std::string::npos) break;
        uint64_t choices = 1;
        // Bars separate the choices, so a group has one more choice than it has bars.
        for (size_t k = open; k < close; ++k) choices += source[k] == '|';
        // Dividing first detects an overflow before it happens; the count then stays at
        // UINT64_MAX.
        count = count > UINT64_MAX / choices ? UINT64_MAX : count * choices;
    }
    return count;
}

std::string MakePaddedText(const PaddedTextLayout& layout) {
    std::string out = ChooseWording(layout.body, layout.variant);
    // The default SIZE_MAX would overflow if added to the body's length, so any amount above the
    // whole size simply means no limit of its own.
    const size_t fillerEnd = layout.fillerBytes > layout.size ? layout.size : out.size() + layout.fillerBytes;
    // Filler must leave space for the optional blank line and one rule line of full width.
    const size_t reserve = (layout.blankBeforeRule ? 2 : 0) + layout.width + 2;
    // Only the shortest rule is demanded here, less than reserve, so a body that nearly fills the
    // size still passes, just without filler. It also keeps the subtraction in the final Rule call
    // from wrapping.
    if (out.size() + (layout.blankBeforeRule ? 2 : 0) + layout.rulePrefix.size() + 3 > layout.size)
        throw std::runtime_error("the source text of " + std::to_string(out.size()) + " bytes leaves no room in " +
                                 std::to_string(layout.size));
    payload::SplitMix64 rng(layout.seed);
    const size_t n = layout.sentences.size();
    auto fits = [&](const std::string& paragraph) {
        size_t bytes = 2;  // the blank line before it
        for (auto& line : Wrap(paragraph, layout.width)) bytes += line.size() + 2;
        // Measured with the same wrapping that append uses, so an accepted paragraph takes exactly
        // the bytes counted here.
        return out.size() + bytes + reserve <= layout.size && out.size() + bytes <= fillerEnd;
    };
    auto append = [&](const std::string& paragraph) {
        out += "\r\n";
        for (auto& line : Wrap(paragraph, layout.width)) out += line + "\r\n";
    };
    // Whole paragraphs of three to five sentences while they fit, the sentences in a shuffled
    // order that uses each once before any comes again; then one last paragraph of whichever
    // sentences still fit, so that the text never stops in the middle of a sentence.
    std::vector<size_t> order;
    size_t next = 0;
    auto pick = [&] {
        // True on the first call as well, since order starts empty; it is reshuffled each time all
        // n sentences have been used.
        if (next == order.size()) {
            order.resize(n);
            for (size_t k = 0; k < n; ++k) order[k] = k;
            for (size_t k = n; k > 1; --k) std::swap(order[k - 1], order[rng.Below(k)]);
            next = 0;
        }
        return order[next++];
    };
    // Without sentences pick would index an empty order. Otherwise the loop ends because each
    // paragraph lengthens out until one no longer fits.
    while (n > 0) {
        std::string paragraph;
        size_t count = 3 + rng.Below(3);
        for (size_t k = 0; k < count; ++k) paragraph += (paragraph.empty() ? "" : " ") + layout.sentences[pick()];
        if (!fits(paragraph)) break;
        append(paragraph);
    }
    std::string closing;
    // Goes once round the sentences from a random start. One that is too long is skipped and
    // shorter ones after it are still tried. The range of 1 avoids asking for a number below zero
    // when there are none.
    for (size_t start = rng.Below(n ? n : 1), k = 0; k < n; ++k) {
        const std::string& sentence = layout.sentences[(start + k) % n];
        std::string longer = closing + (closing.empty() ? "" : " ") + sentence;
        if (fits(longer)) closing = longer;
    }
    if (!closing.empty()) append(closing);
    if (layout.blankBeforeRule) out += "\r\n";
    // The rule takes whatever is left, which brings the text to exactly layout.size.
    out += Rule(layout.size - out.size(), layout.width, layout.rulePrefix);
    return out;
}

std::string FitPaddedText(const std::string& name, PaddedTextLayout layout, uint64_t compressedSize) {
    const uint64_t wordings = std::min<uint64_t>(CountWordings(layout.body), 4096);
    // The seed affects only the filler, so without sentences a single pass per wording covers
    // everything.
    const uint64_t seeds = layout.sentences.empty() ? 1 : 256;
    const uint64_t firstSeed = layout.seed;
    for (uint64_t variant = 0; variant < wordings; ++variant) {
        layout.variant = variant;
        for (uint64_t k = 0; k < seeds; ++k) {
            // Counted from the saved first seed, because layout.seed is overwritten on each turn.
            layout.seed = firstSeed + k;
            if (layout.sentences.empty()) {
                std::string text = MakePaddedText(layout);
                if (CompressedSize(text) == compressedSize) return text;
                continue;
            }
            // More filler, a longer stream: the least filler that reaches the length, if exactly.
            auto knob = FindKnob(compressedSize, 0, layout.size, [&](uint64_t filler) {
                // Each probe builds and compresses a whole text. The window of 0 tests only the
                // point where the bisection ends, and a miss moves on to the next seed.
                layout.fillerBytes = size_t(filler);
                return CompressedSize(MakePaddedText(layout));
            }, 0);
            if (knob) {
                layout.fillerBytes = size_t(*knob);
                return MakePaddedText(layout);
            }
        }
    }
    throw std::runtime_error(name + ": no wording, seed or amount of filler compresses to " +
                             std::to_string(compressedSize) + " bytes");
}
