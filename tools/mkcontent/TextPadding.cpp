// The padded-text generator.
#include "TextPadding.h"

#include <stdexcept>

#include "SyntheticContent.h"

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
    const size_t shortest = prefix.size() + 1 + 2;
    if (n < shortest) throw std::runtime_error("no room for the closing rule");
    size_t lines = (n + width + 1) / (width + 2);
    while (lines > 1 && n / lines < shortest) --lines;
    std::string out;
    for (size_t k = 0; k < lines; ++k) {
        size_t len = n / lines + (k < n % lines ? 1 : 0);
        out += prefix + std::string(len - 2 - prefix.size(), '-') + "\r\n";
    }
    return out;
}

}  // namespace

std::string MakePaddedText(const PaddedTextLayout& layout) {
    std::string out = layout.body;
    const size_t reserve = (layout.blankBeforeRule ? 2 : 0) + layout.width + 2;
    if (out.size() + (layout.blankBeforeRule ? 2 : 0) + layout.rulePrefix.size() + 3 > layout.size)
        throw std::runtime_error("the source text of " + std::to_string(out.size()) + " bytes leaves no room in " +
                                 std::to_string(layout.size));
    payload::SplitMix64 rng(layout.seed);
    const size_t n = layout.sentences.size();
    auto fits = [&](const std::string& paragraph) {
        size_t bytes = 2;  // the blank line before it
        for (auto& line : Wrap(paragraph, layout.width)) bytes += line.size() + 2;
        return out.size() + bytes + reserve <= layout.size;
    };
    auto append = [&](const std::string& paragraph) {
        out += "\r\n";
        for (auto& line : Wrap(paragraph, layout.width)) out += line + "\r\n";
    };
    // Whole paragraphs of three to five sentences while they fit, never the same sentence
    // twice in a row; then one last paragraph of whichever sentences still fit, so that the
    // text never stops in the middle of a sentence.
    size_t last = SIZE_MAX;
    while (n > 0) {
        std::string paragraph;
        size_t count = 3 + rng.Below(3);
        for (size_t k = 0; k < count; ++k) {
            size_t pick = rng.Below(n);
            if (pick == last && n > 1) pick = (pick + 1) % n;
            last = pick;
            paragraph += (paragraph.empty() ? "" : " ") + layout.sentences[pick];
        }
        if (!fits(paragraph)) break;
        append(paragraph);
    }
    std::string closing;
    for (size_t start = rng.Below(n ? n : 1), k = 0; k < n; ++k) {
        const std::string& sentence = layout.sentences[(start + k) % n];
        std::string longer = closing + (closing.empty() ? "" : " ") + sentence;
        if (fits(longer)) closing = longer;
    }
    if (!closing.empty()) append(closing);
    if (layout.blankBeforeRule) out += "\r\n";
    out += Rule(layout.size - out.size(), layout.width, layout.rulePrefix);
    return out;
}
