// Drawing on a pixel picture in the logical pixels of the window manager: every coordinate is
// multiplied by the scale, and everything is clipped to the current clip rectangle. Text is laid
// out and drawn with the dialog font at the canvas's scale.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "font.h"
#include "render.h"

namespace w32 {

// The classic colour scheme.
namespace colours {
constexpr uint32_t kFace = 0xD4D0C8;       // dialogs and buttons
constexpr uint32_t kHighlight = 0xFFFFFF;  // the lit edge of a raised element
constexpr uint32_t kLight = 0xD4D0C8;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDarkShadow = 0x404040;
constexpr uint32_t kWindow = 0xFFFFFF;  // fields and lists
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kSelection = 0x0A246A;
constexpr uint32_t kSelectionText = 0xFFFFFF;
constexpr uint32_t kGrayText = 0x808080;
constexpr uint32_t kCaptionFrom = 0x0A246A, kCaptionTo = 0xA6CAF0;
constexpr uint32_t kInactiveFrom = 0x808080, kInactiveTo = 0xC0C0C0;
constexpr uint32_t kInactiveCaptionText = 0xD4D0C8;
}  // namespace colours

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    Rect Inset(int d) const { return Rect{left + d, top + d, right - d, bottom - d}; }
    Rect Intersect(const Rect& o) const;
};

// A text with its mnemonic marks taken out: the character to underline, or -1.
struct Label {
    std::u32string text;
    int mnemonic = -1;
};
Label MakeLabel(const std::string& ansi, bool prefix);

// One line of wrapped text: [begin, end) of the label's characters.
struct TextLine {
    size_t begin = 0, end = 0;
};
// Breaks a text into lines no wider than `width` pixels (at scale 1) as word-wrapping dialog
// text does: at spaces, a word too long for a line broken where it reaches the edge, line feeds
// kept, spaces at the end of a line dropped.
std::vector<TextLine> WrapText(const std::u32string& text, int width, const DialogFont* font1);

class Canvas {
public:
    Canvas(PixelImage& image, int scale);
    int Scale() const { return scale_; }
    const DialogFont* Font() const { return font_; }
    // Logical origin for what follows (a control's top-left), and the clip, in logical pixels.
    void SetOrigin(int x, int y) { ox_ = x, oy_ = y; }
    int OriginX() const { return ox_; }
    int OriginY() const { return oy_; }
    void SetClip(const Rect& logicalAbsolute);
    Rect Clip() const { return clip_; }

    void Fill(const Rect& r, uint32_t c);
    void Pixel(int x, int y, uint32_t c) { Fill(Rect{x, y, x + 1, y + 1}, c); }
    void HLine(int x0, int x1, int y, uint32_t c) { Fill(Rect{x0, y, x1, y + 1}, c); }  // x1 exclusive
    void VLine(int x, int y0, int y1, uint32_t c) { Fill(Rect{x, y0, x + 1, y1}, c); }
    // A one-pixel frame: top and left in `tl`, bottom and right in `br`.
    void Frame(const Rect& r, uint32_t tl, uint32_t br);
    // The dotted focus rectangle (every other pixel).
    void FocusRect(const Rect& r);
    // A picture of w x h logical pixels (0xAARRGGBB, alpha below 0x80 transparent) at x, y.
    void Picture(int x, int y, int w, int h, const std::vector<uint32_t>& argb);

    // Text on one line whose top is `y`, from `x`; `underline` is the index of a character to
    // underline or -1. Answers the width drawn, in logical pixels.
    int Text(int x, int y, const std::u32string& text, size_t begin, size_t end, uint32_t colour, int underline = -1);
    int TextWidth(const std::u32string& text, size_t begin, size_t end) const;  // logical pixels

private:
    void FillDevice(int x0, int y0, int x1, int y1, uint32_t c);
    PixelImage& img_;
    int scale_;
    const DialogFont* font_;   // at the canvas's scale, for the glyphs' shapes
    const DialogFont* font1_;  // at scale 1, for their places
    int ox_ = 0, oy_ = 0;
    Rect clip_;
};

}  // namespace w32
