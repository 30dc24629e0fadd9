// Drawing primitives and text on a pixel picture, in logical pixels times the scale.
#include "canvas.h"

#include <algorithm>

namespace w32 {

// Rectangles that do not meet give crossed edges, not zeros: 0..10 with 20..30 gives left 20 and
// right 10, which Empty() reports as empty.
Rect Rect::Intersect(const Rect& o) const {
    return Rect{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

// With `prefix`, "&Save && E&xit" becomes "Save & Exit" with mnemonic 0: a doubled mark leaves
// one, later marks are removed without effect, and a mark at the very end is dropped.
Label MakeLabel(const std::string& ansi, bool prefix) {
    Label l;
    if (!prefix) {
        l.text = AnsiToCodePoints(ansi);
        return l;
    }
    std::string out;
    int mnemonicByte = -1;
    for (size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '&') {
            if (i + 1 >= ansi.size()) continue;
            ++i;
            if (ansi[i] != '&' && mnemonicByte < 0) mnemonicByte = int(out.size());
        }
        out.push_back(ansi[i]);
    }
    l.text = AnsiToCodePoints(out);
    // The position was counted in bytes; converting the part before it and counting the result
    // gives an index into `text`, even where bytes and characters do not match one to one.
    if (mnemonicByte >= 0) l.mnemonic = int(AnsiToCodePoints(out.substr(0, size_t(mnemonicByte))).size());
    return l;
}

namespace {
int Advance(const DialogFont* f, char32_t c) { return f ? f->GlyphOf(c).advance : 6; }
}  // namespace

// Without a font each character counts 6, so "aaa bbb" at width 24 gives [0,3) and [4,7). An empty
// text still gives one empty line, and so does a line feed at the end.
std::vector<TextLine> WrapText(const std::u32string& t, int width, const DialogFont* f) {
    std::vector<TextLine> lines;
    size_t i = 0, n = t.size();
    for (;;) {
        // One paragraph: up to a line feed.
        size_t paraEnd = t.find(U'\n', i);
        if (paraEnd == std::u32string::npos) paraEnd = n;
        size_t lineStart = i;
        while (true) {
            // Take whole words while they fit.
            size_t pos = lineStart, lastBreak = std::u32string::npos;
            int w = 0;
            while (pos < paraEnd) {
                int a = Advance(f, t[pos]);
                // A space never ends the line, even past the width, since it is trimmed later.
                // Other characters do, except the first: taking at least one per line keeps the
                // loop advancing at any width.
                if (t[pos] == U' ') lastBreak = pos;
                else if (w + a > width && pos > lineStart) break;
                w += a;
                ++pos;
            }
            if (pos >= paraEnd) {
                size_t end = paraEnd;
                // Drops the carriage return of a CR LF pair before the spaces ahead of it are
                // trimmed.
                if (end > lineStart && t[end - 1] == U'\r') --end;
                while (end > lineStart && t[end - 1] == U' ') --end;
                lines.push_back({lineStart, end});
                break;
            }
            // Break at the last space, or at the edge when the line has none. A space at the very
            // start does not count, as breaking there would give an empty line.
            size_t end = (lastBreak != std::u32string::npos && lastBreak > lineStart) ? lastBreak : pos;
            size_t next = end;
            while (end > lineStart && t[end - 1] == U' ') --end;
            while (next < paraEnd && t[next] == U' ') ++next;
            lines.push_back({lineStart, end});
            if (next >= paraEnd) break;
            lineStart = next;
        }
        if (paraEnd >= n) break;
        i = paraEnd + 1;
    }
    return lines;
}

// The picture is held by reference and must outlive the canvas. Sizes divide downwards, so a
// leftover strip narrower than one logical pixel lies outside the clip.
Canvas::Canvas(PixelImage& image, int scale)
    : img_(image), scale_(std::max(1, scale)), font_(DialogFont::At(scale_)), font1_(DialogFont::At(1)) {
    clip_ = Rect{0, 0, image.width / scale_, image.height / scale_};
}

// The origin is not added here. Cutting the clip to the picture is what keeps FillDevice and Text,
// which check only the clip, from writing outside the pixels.
void Canvas::SetClip(const Rect& r) { clip_ = r.Intersect(Rect{0, 0, img_.width / scale_, img_.height / scale_}); }

void Canvas::FillDevice(int x0, int y0, int x1, int y1, uint32_t c) {
    x0 = std::max(x0, clip_.left * scale_);
    y0 = std::max(y0, clip_.top * scale_);
    x1 = std::min(x1, clip_.right * scale_);
    y1 = std::min(y1, clip_.bottom * scale_);
    for (int y = y0; y < y1; ++y) std::fill_n(&img_.pixels[size_t(y) * size_t(img_.width) + size_t(x0)], std::max(0, x1 - x0), c);
}

// The origin is added before scaling: at scale 2 with origin 10, 3..5 covers device pixels 26 to
// 29.
void Canvas::Fill(const Rect& r, uint32_t c) {
    FillDevice((ox_ + r.left) * scale_, (oy_ + r.top) * scale_, (ox_ + r.right) * scale_, (oy_ + r.bottom) * scale_, c);
}

void Canvas::Frame(const Rect& r, uint32_t tl, uint32_t br) {
    if (r.Empty()) return;
    // The first two lines stop one pixel short, so the top-right and bottom-left corners take
    // `br`.
    HLine(r.left, r.right - 1, r.top, tl);
    VLine(r.left, r.top, r.bottom - 1, tl);
    HLine(r.left, r.right, r.bottom - 1, br);
    VLine(r.right - 1, r.top, r.bottom, br);
}

// Dots fall where the distances from the left and top edges add up to an even number, so the
// pattern runs on around the corners. With width 4 the right side starts one pixel below the top.
void Canvas::FocusRect(const Rect& r) {
    for (int x = r.left; x < r.right; ++x) {
        if ((x - r.left) % 2 == 0) Pixel(x, r.top, colours::kText);
        if ((x - r.left + r.Height() - 1) % 2 == 0) Pixel(x, r.bottom - 1, colours::kText);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        if ((y - r.top) % 2 == 0) Pixel(r.left, y, colours::kText);
        if ((y - r.top + r.Width() - 1) % 2 == 0) Pixel(r.right - 1, y, colours::kText);
    }
}

void Canvas::Picture(int x, int y, int w, int h, const std::vector<uint32_t>& argb) {
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            uint32_t p = argb[size_t(py * w + px)];
            if ((p >> 24) < 0x80) continue;
            // The alpha byte is removed because the picture stores plain 0xRRGGBB, like the colour
            // constants; nothing is blended.
            Pixel(x + px, y + py, p & 0xFFFFFF);
        }
}

int Canvas::TextWidth(const std::u32string& t, size_t begin, size_t end) const {
    int w = 0;
    for (size_t i = begin; i < end && i < t.size(); ++i) w += Advance(font1_, t[i]);
    return w;
}

int Canvas::Text(int x, int y, const std::u32string& t, size_t begin, size_t end, uint32_t colour, int underline) {
    int penX = (ox_ + x) * scale_;
    int baseline = (oy_ + y) * scale_ + (font_ ? font_->Ascent() : 10 * scale_);
    // Glyph pixels are written directly, not through FillDevice, so the clip is needed here in
    // device pixels.
    int cx0 = clip_.left * scale_, cy0 = clip_.top * scale_, cx1 = clip_.right * scale_, cy1 = clip_.bottom * scale_;
    for (size_t i = begin; i < end && i < t.size(); ++i) {
        if (!font_) {
            // No font: a box per character, so that the layout still shows.
            FillDevice(penX + scale_, baseline - 7 * scale_, penX + 5 * scale_, baseline, colour);
            penX += 6 * scale_;
            continue;
        }
        const Glyph& g = font_->GlyphOf(t[i]);
        // Glyphs drawn at the scale's size, placed by the advances of scale 1: a text takes exactly
        // scale times its width at scale 1, so layouts hold at every scale.
        int advance = Advance(font1_, t[i]) * scale_;
        // The glyph centred in its place, so that the difference in hinting spreads to both sides.
        int gx = penX + g.left + (advance - g.advance) / 2, gy = baseline - g.top;
        for (int row = 0; row < g.height; ++row) {
            int py = gy + row;
            if (py < cy0 || py >= cy1) continue;
            for (int col = 0; col < g.width; ++col) {
                int px = gx + col;
                // Coverage of 128 or more paints the full colour and less paints nothing, so text
                // has hard edges.
                if (px < cx0 || px >= cx1 || g.coverage[size_t(row * g.width + col)] < 128) continue;
                img_.pixels[size_t(py) * size_t(img_.width) + size_t(px)] = colour;
            }
        }
        // At scale 2 with an advance of 12, the line is 10 wide and 2 high, starting 2 below the
        // baseline.
        if (int(i) == underline) FillDevice(penX, baseline + scale_, penX + std::max(scale_, advance - scale_), baseline + 2 * scale_, colour);
        penX += advance;
    }
    // The pen moves in whole multiples of the scale, so the division is exact and agrees with
    // TextWidth for the same range.
    return (penX - (ox_ + x) * scale_ + scale_ - 1) / scale_;
}

}  // namespace w32
