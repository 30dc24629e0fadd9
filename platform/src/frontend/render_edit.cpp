// The edit field's picture and geometry.
#include "render_edit.h"

#include <algorithm>

#include "host/codepage.h"
#include "render_controls.h"
#include "user32/edit_control.h"

namespace w32 {

namespace {
// Lays out a single-line field, so that painting, mouse positions and the fit test share the same
// glyph advances. The control keeps its offsets in bytes of the code page, while drawing counts
// characters: LayOutEdit converts one way and EditOffsetAtX the other. DrawEdit paints from that
// layout. The caret flag is shared by all fields and affects painting alone, not layout.
bool g_caretShown = true;
}  // namespace

void SetCaretShown(bool shown) { g_caretShown = shown; }
namespace {

using namespace colours;

const int kMargin = 2;  // between the border and the text

int Advance(char32_t ch) {
    const DialogFont* f = DialogFont::At(1);
    return f ? f->GlyphOf(ch).advance : 6;
}

int Span(const std::u32string& t, size_t b, size_t e) {
    int w = 0;
    for (size_t i = b; i < e && i < t.size(); ++i) w += Advance(t[i]);
    return w;
}

// Converts the prefix and counts the result. With a double-byte character followed by a letter,
// byte offset 3 becomes character 2. Offsets outside the text are clamped.
size_t CharsIn(const std::string& ansi, int bytes) {
    bytes = std::clamp(bytes, 0, int(ansi.size()));
    return AnsiToCodePoints(ansi.substr(0, size_t(bytes))).size();
}

Rect TextArea(const Window* w) {
    Rect r{0, 0, w->Width(), w->Height()};
    if (w->style & WS_BORDER) r = r.Inset(2);
    int top = r.top + std::max(0, (r.Height() - kLineHeight) / 2);
    return Rect{r.left + kMargin, top, r.right - kMargin, top + kLineHeight};
}

}  // namespace

EditView LayOutEdit(const Window* w) {
    EditView v;
    v.text = AnsiToCodePoints(w->text);
    v.area = TextArea(w);
    const EditState* e = EditOf(w);
    // Without edit state the text is laid out unscrolled, with the caret at 0 and no selection.
    if (!e) return v;
    v.caret = CharsIn(w->text, e->caret);
    v.selFrom = CharsIn(w->text, SelectionStart(w));
    v.selTo = CharsIn(w->text, SelectionEnd(w));
    v.first = CharsIn(w->text, e->scroll);  // scrolled as the control keeps it
    return v;
}

bool EditRunFitsPixels(const Window* w, const std::string& ansiRun) {
    std::u32string run = AnsiToCodePoints(ansiRun);
    // A bordered field 100 wide has a text area of 92, so runs up to 91 pixels fit.
    return Span(run, 0, run.size()) <= std::max(1, TextArea(w).Width() - 1);  // a pixel for the caret at the end
}

int EditOffsetAtX(const Window* w, int x) {
    EditView v = LayOutEdit(w);
    int pen = v.area.left;
    size_t at = v.first;
    while (at < v.text.size()) {
        int a = Advance(v.text[at]);
        // The middle of a glyph decides the side: with the pen at 4 and an advance of 6, x = 6
        // lands before the character and x = 7 after it.
        if (x < pen + a / 2) break;
        pen += a;
        ++at;
    }
    // Back to bytes of the code page: a double-byte character is one character.
    unsigned cp = AnsiCodePage();
    size_t bytes = 0;
    for (size_t chars = 0; chars < at && bytes < w->text.size(); ++chars)
        bytes += (IsLeadByte(cp, (unsigned char)w->text[bytes]) && bytes + 1 < w->text.size()) ? 2 : 1;
    return int(bytes);
}

void DrawEdit(Canvas& c, const Window* top, const Window* w) {
    Rect r{0, 0, w->Width(), w->Height()};
    c.Fill(r, w->enabled ? kWindow : kFace);
    if (w->style & WS_BORDER) SunkenEdge(c, r);
    EditView v = LayOutEdit(w);
    bool focused = ShowsFocus(top, w);
    Rect saved = c.Clip();
    // The clip is in picture coordinates, unlike the drawing calls, hence the added origin.
    // Intersecting keeps the cut made by the parents.
    c.SetClip(Rect{c.OriginX() + v.area.left, c.OriginY() + v.area.top, c.OriginX() + v.area.right,
                   c.OriginY() + v.area.bottom}.Intersect(saved));
    int x = v.area.left;
    uint32_t ink = w->enabled ? kText : kGrayText;
    // Without the focus the selection is hidden, as a field without ES_NOHIDESEL does.
    bool showSel = focused && v.selTo > v.selFrom;
    // A selection that begins left of the scrolled view is drawn from the first shown character:
    // with first 3, a selection of 1 to 5 is painted as 3 to 5.
    size_t selFrom = std::max(v.selFrom, v.first), selTo = std::max(v.selTo, v.first);
    x += c.Text(x, v.area.top, v.text, v.first, showSel ? selFrom : v.text.size(), ink);
    if (showSel) {
        int sw = Span(v.text, selFrom, selTo);
        c.Fill(Rect{x, v.area.top, x + sw, v.area.bottom}, kSelection);
        c.Text(x, v.area.top, v.text, selFrom, selTo, kSelectionText);
        x += sw;
        c.Text(x, v.area.top, v.text, selTo, v.text.size(), ink);
    }
    if (focused && g_caretShown) {
        int cx = v.area.left + Span(v.text, v.first, v.caret);
        c.Fill(Rect{cx, v.area.top, cx + 1, v.area.bottom}, kText);
    }
    c.SetClip(saved);
}

}  // namespace w32
