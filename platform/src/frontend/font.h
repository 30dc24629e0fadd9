// The dialog font as pixels: the 8 point sans-serif face of the dialogs, rasterised by FreeType
// at 11 pixels per em for each integer scale, with its glyphs cached. Texts are ANSI strings of the
// machine's code page. Lines are 13 pixels apart at scale 1, as the dialog's base units assume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace w32 {

constexpr int kFontPixels = 11;  // 8 points at 96 dots per inch
constexpr int kLineHeight = 13;  // one line of dialog text, in pixels at scale 1

struct Glyph {
    int advance = 0;          // pixels to the next glyph's origin
    int left = 0, top = 0;    // bitmap offset from the origin (top: above the baseline)
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;  // 0..255, row by row
};

class DialogFont {
public:
    // The font at a scale (1, 2, ...), or null when no usable font file is installed; the reason
    // is written to standard error once.
    static const DialogFont* At(int scale);
    int Scale() const { return scale_; }
    int Ascent() const { return ascent_; }   // baseline below the line's top, in pixels at this scale
    int LineHeight() const { return kLineHeight * scale_; }
    const Glyph& GlyphOf(char32_t c) const;
    // Width of a line of text in pixels at this scale (no wrapping; tabs count as spaces).
    int Width(const std::u32string& text) const;
    int Width(const std::string& ansi) const;

    DialogFont(void* face, int scale);

private:
    // The face for characters this one lacks (font_fallback.h), opened on first need; null if none.
    void* FallbackFace() const;

    void* face_;  // FT_Face
    mutable void* fallback_ = nullptr;
    mutable bool fallbackTried_ = false;
    int scale_;
    int ascent_ = 0;
    mutable std::vector<Glyph> ascii_;  // 0x20..0x7E, made on first use
    mutable std::vector<std::pair<char32_t, Glyph>> others_;
};

// Width in pixels at scale 1 of a line of dialog text; falls back to 6 pixels a character when
// no font is installed, so that layouts stay usable.
int DialogTextWidth(const std::string& ansi);

// The path of the font file in use ("(built in) ..." for the font the program carries), empty when
// none was found.
std::string DialogFontPath();
// The licence text of the carried font, which travels with it.
const char* DialogFontLicense();

// ANSI text of the machine's code page as code points.
std::u32string AnsiToCodePoints(const std::string& ansi);

}  // namespace w32
