// Texts of an exact length: a committed source text, then readable filler paragraphs made of
// sentences picked in a fixed pseudo-random order, then a closing rule that takes up exactly
// the bytes left. The same source, sentences and seed always give the same bytes.
//
// A source may offer choices of wording, {like this|such as this}: a variant number picks one
// of each, the first choice for variant 0. How much filler there is, the seed and the variant
// are what FitPaddedText turns to make a text compress to an exact length.
#pragma once
#include <cstdint>
#include <cstddef>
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
    size_t fillerBytes = SIZE_MAX;       // the most bytes of filler paragraphs
    uint64_t variant = 0;                // which choices of wording the body takes
};

// std::runtime_error when the body leaves too little room for the closing rule.
std::string MakePaddedText(const PaddedTextLayout& layout);

// The text of layout whose level-9 zlib stream is exactly compressedSize bytes long, found by
// trying the variants of the wording, seeds from layout.seed on and amounts of filler.
// std::runtime_error when none gives that length.
std::string FitPaddedText(const std::string& name, PaddedTextLayout layout, uint64_t compressedSize);

// The source with one choice taken from each {a|b|...}, by variant number; how many variants
// a source has.
std::string ChooseWording(const std::string& source, uint64_t variant);
uint64_t CountWordings(const std::string& source);

// LF or CR LF line ends to CR LF.
std::string ToCrLf(const std::string& text);
// One sentence a line, lines starting with '#' and empty lines left out.
std::vector<std::string> SentenceLines(const std::string& text);
