// Texts of an exact length: a committed source text, then readable filler paragraphs made of
// sentences picked in a fixed pseudo-random order, then a closing rule that takes up exactly
// the bytes left. The same source, sentences and seed always give the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PaddedTextLayout {
    std::string body;                    // the source text, lines ending CR LF, already encoded
    std::vector<std::string> sentences;  // filler sentences (none: no filler paragraphs)
    size_t size = 0;                     // the exact length wanted
    size_t width = 72;                   // the longest line, without its CR LF
    std::string rulePrefix;              // put before each closing rule line (";" for help contents)
    bool blankBeforeRule = true;
    uint64_t seed = 0;
};

// std::runtime_error when the body leaves too little room for the closing rule.
std::string MakePaddedText(const PaddedTextLayout& layout);

// LF or CR LF line ends to CR LF.
std::string ToCrLf(const std::string& text);
// One sentence a line, lines starting with '#' and empty lines left out.
std::vector<std::string> SentenceLines(const std::string& text);
