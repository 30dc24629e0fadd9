// How windows look in character cells. A captioned window: its caption bar on the top row with
// the close box "[X]", side borders and a bottom border, drawn with line-drawing characters (the
// terminal maps them to its own, or to + - | where it has none). Controls: static text word-wrapped in
// its cells (a line that the coarse cells cannot hold goes on to the dialog's edge), icons as
// half-block pixels (shades without colour), fields as [text], push buttons as [ Label ] and the
// default one as [[ Label ]], the focused button as >Label<, the progress bar as a row of blocks.
#include "painter.h"

#include <algorithm>
#include <cstdlib>

#include "cells.h"
#include "comctl32/progress.h"
#include "host/codepage.h"
#include "icon.h"
#include "shell32/browse_tree.h"
#include "user32/button_control.h"
#include "user32/dialog_state.h"
#include "user32/edit_control.h"
#include "user32/system_icons.h"

namespace w32 {
namespace {

Cell Style(const PaintStyle& ps, Colour fg, Colour bg) {
    Cell c;
    if (ps.colour) {
        c.fg = fg;
        c.bg = bg;
    }
    return c;
}

std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

std::string FromCodePoints(const std::u32string& cps, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < cps.size(); ++i) out += CodePointToUtf8(cps[i]);
    return out;
}

// The characters of a frame: corners, horizontal and vertical lines.
struct FrameGlyphs {
    char32_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
FrameGlyphs Glyphs(const PaintStyle& ps) {
    if (ps.lines) return {U'\u250c', U'\u2510', U'\u2514', U'\u2518', U'\u2500', U'\u2502'};
    return {U'+', U'+', U'+', U'+', U'-', U'|'};
}

// A box's outline over `r`; the top row in `top` (a caption bar), the rest in `edge`.
void Outline(Screen& s, const PaintStyle& ps, const CellRect& r, const Cell& top, const Cell& edge) {
    FrameGlyphs g = Glyphs(ps);
    int right = r.col + r.cols - 1, bottom = r.row + r.rows - 1;
    s.Fill(r.col, r.row, r.cols, g.horizontal, top);
    s.Fill(r.col, r.row, 1, g.topLeft, top);
    s.Fill(right, r.row, 1, g.topRight, top);
    for (int row = r.row + 1; row < bottom; ++row) {
        s.Fill(r.col, row, 1, g.vertical, edge);
        s.Fill(right, row, 1, g.vertical, edge);
    }
    s.Fill(r.col, bottom, r.cols, g.horizontal, edge);
    s.Fill(r.col, bottom, 1, g.bottomLeft, edge);
    s.Fill(right, bottom, 1, g.bottomRight, edge);
}

// Word-wrapped lines of at most `width` cells; a word longer than a line is cut, never a wide
// character.
std::vector<std::string> Wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    if (width <= 0) return lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::u32string para = Utf8ToCodePoints(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        for (;;) {
            // How many code points fit in the width.
            size_t fit = 0;
            int cells = 0;
            while (fit < para.size() && cells + CellWidth(para[fit]) <= width) cells += CellWidth(para[fit++]);
            if (fit == para.size()) break;
            size_t cut = para.rfind(U' ', fit);
            if (cut == std::u32string::npos || cut == 0) cut = std::max<size_t>(fit, 1);
            lines.push_back(FromCodePoints(para, 0, cut));
            para.erase(0, cut);
            while (!para.empty() && para[0] == U' ') para.erase(0, 1);
        }
        lines.push_back(FromCodePoints(para, 0, para.size()));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// A path shortened in the middle to fit `width` cells: its first part ("C:\"), "..." and as much of
// its end as fits, cut inside a folder's name where that keeps more of the path
// ("C:\...ram Files\Corvandel\Lumivane"), so that the folder it ends in stays readable.
std::string ShortenPath(const std::string& utf8, int width) {
    if (TextCells(utf8) <= width) return utf8;
    std::u32string cps = Utf8ToCodePoints(utf8);
    const std::u32string dots = U"...";
    auto cellsOf = [](const std::u32string& t, size_t from, size_t to) {
        int n = 0;
        for (size_t i = from; i < to; ++i) n += CellWidth(t[i]);
        return n;
    };
    int room = width - int(dots.size());
    if (room <= 0) return FromCodePoints(dots, 0, size_t(std::max(0, width)));
    // The head: the path up to and with its first separator ("C:\"), when it takes at most half the room.
    size_t sep = cps.find(U'\\');
    size_t head = sep == std::u32string::npos ? 0 : sep + 1;
    if (cellsOf(cps, 0, head) > room / 2) head = 0;
    // The tail: the longest end that fits beside the head.
    size_t tail = cps.size();
    while (tail > head && cellsOf(cps, 0, head) + cellsOf(cps, tail - 1, cps.size()) <= room) --tail;
    return FromCodePoints(cps, 0, head) + "..." + FromCodePoints(cps, tail, cps.size());
}

// The text without its mnemonic marks, and the cell of the mnemonic character in it (or -1).
std::string Label(const std::string& ansi, bool prefix, int* mnemonicAt) {
    *mnemonicAt = -1;
    if (!prefix) return Utf8(ansi);
    std::string out;
    for (size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] == '&' && i + 1 < ansi.size()) {
            ++i;
            if (ansi[i] != '&' && *mnemonicAt < 0) *mnemonicAt = TextCells(Utf8(out));
        } else if (ansi[i] == '&') {
            continue;
        }
        out.push_back(ansi[i]);
    }
    return Utf8(out);
}

// The 16 colours of the terminal palette as RGB, for matching icon pixels.
const uint32_t kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                               0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

Colour Nearest(uint32_t rgb) {
    int best = 0;
    long bestD = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = long((rgb >> 16) & 0xFF) - long((kPalette[i] >> 16) & 0xFF);
        long dg = long((rgb >> 8) & 0xFF) - long((kPalette[i] >> 8) & 0xFF);
        long db = long(rgb & 0xFF) - long(kPalette[i] & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return Colour(best);
}

// The average colour of a block of icon pixels; false when it is mostly transparent.
bool Sample(const IconPixels& icon, int x0, int y0, int x1, int y1, uint32_t* rgb) {
    long r = 0, g = 0, b = 0, n = 0, total = 0;
    for (int y = y0; y < std::max(y1, y0 + 1); ++y)
        for (int x = x0; x < std::max(x1, x0 + 1); ++x) {
            if (x >= icon.width || y >= icon.height) continue;
            ++total;
            uint32_t p = icon.argb[size_t(y * icon.width + x)];
            if ((p >> 24) < 0x80) continue;
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
            ++n;
        }
    if (n == 0 || n * 2 < total) return false;
    *rgb = uint32_t(r / n) << 16 | uint32_t(g / n) << 8 | uint32_t(b / n);
    return true;
}

void PaintIcon(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r, Colour bg) {
    IconPixels icon;
    if (!LoadIconPixels(w->instance, w->text, icon) || icon.width == 0) return;
    int cols = r.cols, rows = r.rows;
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < cols; ++cx) {
            int x0 = cx * icon.width / cols, x1 = (cx + 1) * icon.width / cols;
            int yTop0 = (2 * cy) * icon.height / (2 * rows), yTop1 = (2 * cy + 1) * icon.height / (2 * rows);
            int yBot1 = (2 * cy + 2) * icon.height / (2 * rows);
            uint32_t top = 0, bottom = 0;
            bool hasTop = Sample(icon, x0, yTop0, x1, yTop1, &top);
            bool hasBottom = Sample(icon, x0, yTop1, x1, yBot1, &bottom);
            Cell* c = s.At(r.col + cx, r.row + cy);
            if (!c || (!hasTop && !hasBottom)) continue;
            Cell cell = Style(ps, Colour::Default, bg);
            if (ps.colour && ps.unicode) {
                cell.ch = U'▀';
                cell.fg = hasTop ? Nearest(top) : bg;
                cell.bg = hasBottom ? Nearest(bottom) : bg;
                if (!hasTop) {
                    cell.ch = U'▄';
                    cell.fg = Nearest(bottom);
                    cell.bg = bg;
                }
            } else {
                // Shades by darkness, so that the picture survives without colour.
                uint32_t sum = 0;
                int n = 0;
                for (uint32_t p : {hasTop ? top : 0xFFFFFFu, hasBottom ? bottom : 0xFFFFFFu}) {
                    sum += ((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF);
                    ++n;
                }
                int light = int(sum / (10 * n));  // 0..255
                static const char32_t uni[] = {U'█', U'▓', U'▒', U'░', U' '};
                static const char32_t ascii[] = {U'#', U'X', U'x', U'.', U' '};
                int level = std::min(4, light * 5 / 256);
                if (level == 4 && (hasTop || hasBottom)) level = 3;
                cell.ch = ps.unicode ? uni[level] : ascii[level];
            }
            *c = cell;
        }
}

// The sign of a message box's icon in the middle of its cells, which are too coarse for the sign
// of its pixels: "?" in the question's balloon, "i" in the information's, "!" in the warning's
// triangle, "X" on the stop sign.
void PaintIconSign(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r) {
    struct Sign {
        int ordinal;
        char32_t ch;
        Colour fg, bg;
    };
    static const Sign kSigns[] = {{kIconQuestion, U'?', Colour::Blue, Colour::BrightWhite},
                                  {kIconAsterisk, U'i', Colour::Blue, Colour::BrightWhite},
                                  {kIconExclamation, U'!', Colour::Black, Colour::BrightYellow},
                                  {kIconHand, U'X', Colour::BrightWhite, Colour::BrightRed}};
    if (w->text.size() < 2 || w->text[0] != '#') return;
    int ordinal = std::atoi(w->text.c_str() + 1);
    for (const Sign& sign : kSigns) {
        if (sign.ordinal != ordinal) continue;
        Cell c = Style(ps, sign.fg, sign.bg);
        c.bold = true;
        s.Set(r.col + r.cols / 2, r.row + (r.rows - 1) / 2, sign.ch, c);
        return;
    }
}

void PaintStatic(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r, const CellRect& client) {
    Cell text = Style(ps, Colour::Black, Colour::White);
    if ((w->style & SS_TYPEMASK) == SS_ICON) {
        // An icon control takes the icon's own size, 32 x 32 pixels.
        CellRect ir = r;
        RECT scr = w->rect;
        ir.cols = std::max(1, ColumnFromPixelX(scr.left + 32) - ColumnFromPixelX(scr.left));
        ir.rows = std::max(1, (scr.top + 32 + 12) / 13 - RowFromPixelY(scr.top));
        PaintIcon(s, ps, w, ir, ps.colour ? Colour::White : Colour::Default);
        PaintIconSign(s, ps, w, ir);
        return;
    }
    int mnemonic = -1;
    std::string label = Label(w->text, !(w->style & SS_NOPREFIX), &mnemonic);
    int right = client.col + client.cols;
    std::vector<std::string> lines;
    if (w->style & SS_PATHELLIPSIS) {
        // One line; a path too long for it loses its middle, never its end.
        std::string line = label.substr(0, label.find('\n'));
        lines.push_back(ShortenPath(line, r.cols));
    } else {
        lines = Wrap(label, r.cols);
        if (int(lines.size()) > r.rows) lines = Wrap(label, right - r.col);
    }
    for (int i = 0; i < int(lines.size()) && i < std::max(1, r.rows); ++i) {
        int n = TextCells(lines[size_t(i)]);
        int at = r.col;
        if ((w->style & SS_TYPEMASK) == SS_CENTER) at = r.col + std::max(0, (r.cols - n) / 2);
        s.Put(at, r.row + i, lines[size_t(i)], right, text);
        if (i == 0 && mnemonic >= 0)
            if (Cell* c = s.At(at + mnemonic, r.row)) c->underline = true;
    }
}

// The characters of an ANSI text with their byte offsets, UTF-8 form and cells.
struct ShownChar {
    size_t byte;
    std::string utf8;
    int cells;
};

std::vector<ShownChar> CharsOf(const std::string& ansi) {
    std::vector<ShownChar> out;
    unsigned cp = AnsiCodePage();
    for (size_t i = 0; i < ansi.size();) {
        size_t len = IsLeadByte(cp, (unsigned char)ansi[i]) && i + 1 < ansi.size() ? 2 : 1;
        std::string u = Utf8(ansi.substr(i, len));
        int cells = TextCells(u);
        out.push_back({i, u, std::max(1, cells)});
        i += len;
    }
    return out;
}

// The index of the character that starts at byte `at` (or the count, for the end).
size_t CharIndex(const std::vector<ShownChar>& chars, int at) {
    size_t i = 0;
    while (i < chars.size() && int(chars[i].byte) < at) ++i;
    return i;
}

struct EditLayout {
    int left = 0, inner = 1;  // the text's first column and its width in cells
};

EditLayout LayoutOfEdit(const Window* w, const CellRect& r) {
    bool border = (w->style & WS_BORDER) != 0;
    return EditLayout{r.col + (border ? 1 : 0), std::max(1, r.cols - (border ? 2 : 0))};
}

int CellsOf(const std::vector<ShownChar>& chars, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to && i < chars.size(); ++i) n += chars[i].cells;
    return n;
}

void PaintEdit(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r, bool focused) {
    Cell frame = Style(ps, Colour::Black, Colour::White);
    Cell field = Style(ps, Colour::BrightWhite, Colour::Blue);
    if (!ps.colour) field.underline = true;
    Cell selected = Style(ps, Colour::Blue, Colour::BrightWhite);
    if (!ps.colour) selected.reverse = true;
    EditLayout lay = LayoutOfEdit(w, r);
    std::vector<ShownChar> chars = CharsOf(w->text);
    const EditState* e = EditOf(w);
    size_t caret = e ? CharIndex(chars, e->caret) : 0;
    size_t first = e ? CharIndex(chars, e->scroll) : 0;  // scrolled as the control keeps it
    if (w->Kind() == ControlKind::Edit && (w->style & WS_BORDER)) {
        s.Fill(r.col, r.row, 1, U'[', frame);
        s.Fill(r.col + r.cols - 1, r.row, 1, U']', frame);
    }
    s.Fill(lay.left, r.row, lay.inner, U' ', field);
    // The selection shows while the field has the focus, as Windows edit controls show it.
    int selFrom = SelectionStart(w), selTo = SelectionEnd(w);
    int col = lay.left;
    for (size_t i = first; i < chars.size(); ++i) {
        bool inSelection = focused && int(chars[i].byte) >= selFrom && int(chars[i].byte) < selTo;
        int n = s.Put(col, r.row, chars[i].utf8, lay.left + lay.inner, inSelection ? selected : field);
        if (n < chars[i].cells) break;
        col += n;
    }
    if (focused && caret >= first) {
        s.cursorCol = lay.left + CellsOf(chars, first, caret);
        s.cursorRow = r.row;
    }
}

void PaintButton(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r, bool focused, bool isDefault) {
    Cell face = Style(ps, w->enabled ? Colour::Black : Colour::BrightBlack, Colour::White);
    face.dim = !w->enabled;  // greyed; the terminal finds a way to show it where it cannot dim
    if (focused) {
        face = Style(ps, Colour::BrightWhite, Colour::Blue);
        if (!ps.colour) face.reverse = true;
    }
    if (isDefault) face.bold = true;
    if (IsPressed(w)) face.reverse = !face.reverse;  // pushed in while the mouse button is held on it
    int mnemonic = -1;
    std::string label = Label(w->text, true, &mnemonic);
    if (focused) {
        label = ">" + label + "<";
        if (mnemonic >= 0) ++mnemonic;
    }
    int n = TextCells(label);
    int row = r.row + (r.rows >= 2 ? r.rows / 2 : 0);
    std::string open = w->enabled ? (isDefault ? "[[" : "[") : "(";
    std::string close = w->enabled ? (isDefault ? "]]" : "]") : ")";
    s.Fill(r.col, row, r.cols, U' ', face);
    s.Put(r.col, row, open, r.col + r.cols, face);
    s.Put(r.col + r.cols - int(close.size()), row, close, r.col + r.cols, face);
    int at = r.col + std::max(int(open.size()), (r.cols - n) / 2);
    s.Put(at, row, label, r.col + r.cols - int(close.size()), face);
    if (mnemonic >= 0 && w->enabled)
        if (Cell* c = s.At(at + mnemonic, row)) c->underline = true;
    if (focused) {
        // On the label's first letter, where a console screen reader reads the button's name.
        s.cursorCol = at + 1;
        s.cursorRow = row;
    }
}

void PaintProgress(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r) {
    Cell frame = Style(ps, Colour::Black, Colour::White);
    Cell bar = Style(ps, Colour::Blue, Colour::White);
    bool border = (w->style & WS_BORDER) != 0;
    int inner = std::max(1, r.cols - (border ? 2 : 0));
    const ProgressState* state = ProgressOf(w);
    if (!state) return;
    int span = std::max(1, state->hi - state->lo);
    int filled = std::clamp(int((long long)(state->pos - state->lo) * inner / span), 0, inner);
    // One bar on the control's first row, however many rows it spans: two rows of blocks read as two bars.
    int row = r.row;
    if (border) {
        s.Fill(r.col, row, 1, U'[', frame);
        s.Fill(r.col + r.cols - 1, row, 1, U']', frame);
    }
    int left = r.col + (border ? 1 : 0);
    s.Fill(left, row, inner, U' ', frame);
    s.Fill(left, row, filled, ps.unicode ? U'█' : U'#', bar);
}

void PaintLines(Screen& s, const PaintStyle& ps, const Window* w, const CellRect& r, bool focused) {
    const LineListState* list = StateOf<LineListState>(w);
    Cell frame = Style(ps, Colour::Black, Colour::White);
    Cell body = Style(ps, Colour::Black, Colour::BrightWhite);
    for (int row = r.row; row < r.row + r.rows; ++row) s.Fill(r.col, row, r.cols, U' ', body);
    // A box around the list.
    Outline(s, ps, r, frame, frame);
    if (!list) return;
    int visible = std::max(1, r.rows - 2);
    int top = std::max(0, list->top);  // where the control keeps it
    for (int i = 0; i < visible && top + i < int(list->lines.size()); ++i) {
        int idx = top + i;
        bool sel = idx == list->selected;
        Cell c = sel ? Style(ps, Colour::BrightWhite, Colour::Blue) : body;
        if (sel && !ps.colour) c.reverse = true;
        std::string line = (sel ? ">" : " ") + Utf8(list->lines[size_t(idx)]);
        int n = s.Put(r.col + 1, r.row + 1 + i, line, r.col + r.cols - 1, c);
        if (sel) {
            s.Fill(r.col + 1 + n, r.row + 1 + i, 0, U' ', c);
            if (focused) {
                // On the item's name, past its indent and its +/- marker.
                const std::string& text = list->lines[size_t(idx)];
                size_t name = text.find_first_not_of(' ');
                if (name != std::string::npos && name + 1 < text.size() && (text[name] == '+' || text[name] == '-') &&
                    text[name + 1] == ' ')
                    name += 2;
                s.cursorCol = r.col + 2 + int(name == std::string::npos ? 0 : name);
                s.cursorRow = r.row + 1 + i;
            }
        }
    }
}

CellRect ChildCells(const Window* c) {
    CellRect client = ClientCells(c->parent);
    int l = ColumnFromPixelX(c->rect.left), rr = ColumnFromPixelX(c->rect.right);
    int t = RowFromPixelY(c->rect.top), b = RowFromPixelY(c->rect.bottom);
    return CellRect{client.col + l, client.row + t, std::max(1, rr - l), std::max(1, b - t)};
}

void PaintWindow(Screen& s, const PaintStyle& ps, const Window* w, bool active) {
    CellRect r = WindowCells(w);
    Cell body = Style(ps, Colour::Black, Colour::White);
    for (int row = r.row; row < r.row + r.rows; ++row) s.Fill(r.col, row, r.cols, U' ', body);
    if (HasFrame(w)) {
        Cell frame = body;
        Cell caption = Style(ps, Colour::BrightWhite, active ? Colour::Blue : Colour::BrightBlack);
        if (!ps.colour) caption.reverse = active;
        caption.bold = active;
        Outline(s, ps, r, caption, frame);
        std::string title = " " + Utf8(w->text) + " ";
        int closeCol = r.col + r.cols - 5;
        s.Put(r.col + 2, r.row, title, closeCol - 1, caption);
        if (w->style & WS_SYSMENU) {
            // A close box that does nothing is greyed, as a Yes/No box has it.
            Cell box = caption;
            if (!CloseBoxEnabled(w)) {
                box.dim = true;
                box.bold = false;
                if (ps.colour) box.fg = Colour::BrightBlack;
            }
            s.Put(closeCol, r.row, CloseBoxEnabled(w) ? "[X]" : " x ", r.col + r.cols - 1, box);
        }
    }
    CellRect client = ClientCells(w);
    for (const Window* c : w->children) {
        if (!c->visible) continue;
        CellRect cr = ChildCells(c);
        bool focused = active && FocusIn(w) == c;
        switch (c->Kind()) {
            case ControlKind::Static: PaintStatic(s, ps, c, cr, client); break;
            case ControlKind::Edit: PaintEdit(s, ps, c, cr, focused); break;
            case ControlKind::Button: {
                // While a button has the focus it is the one Enter presses, as Windows shows it.
                const Window* f = FocusIn(w);
                bool focusOnButton = f && f->Kind() == ControlKind::Button;
                bool isDefault = focusOnButton ? f == c : c->id == DefaultIdOf(w);
                PaintButton(s, ps, c, cr, focused, isDefault);
                break;
            }
            case ControlKind::Progress: PaintProgress(s, ps, c, cr); break;
            case ControlKind::Tree: PaintLines(s, ps, c, cr, focused); break;
            default: break;
        }
    }
}

}  // namespace

CellRect WindowCells(const Window* w) {
    if (w->parent) return ChildCells(w);
    return CellRect{ColumnFromPixelX(w->rect.left), RowFromPixelY(w->rect.top), std::max(1, ColumnFromPixelX(w->Width())),
                    std::max(1, RowFromPixelY(w->Height()))};
}

CellRect ClientCells(const Window* w) {
    CellRect r = WindowCells(w);
    if (HasFrame(w)) {
        r.col += 1;
        r.row += 1;
        r.cols = std::max(0, r.cols - 2);
        r.rows = std::max(0, r.rows - 2);
    }
    return r;
}

Window* TopShownWindow() {
    Window* top = nullptr;
    for (Window* w : TopLevelWindows())
        if (w->visible && w->painted) top = w;
    return top;
}

void PaintScreen(Screen& s, const PaintStyle& ps) {
    s.Clear();
    std::vector<Window*> shown;
    for (Window* w : TopLevelWindows())
        if (w->visible && w->painted) shown.push_back(w);
    for (size_t i = 0; i < shown.size(); ++i) PaintWindow(s, ps, shown[i], i + 1 == shown.size());
}

Hit HitTest(int col, int row) {
    Hit hit;
    auto tops = TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        Window* w = *it;
        if (!w->visible || !w->painted) continue;
        CellRect r = WindowCells(w);
        if (!r.Contains(col, row)) continue;
        hit.top = w;
        if (HasFrame(w) && row == r.row) {
            int closeCol = r.col + r.cols - 5;
            bool onBox = (w->style & WS_SYSMENU) && CloseBoxEnabled(w) && col >= closeCol && col < closeCol + 3;
            hit.kind = onBox ? HitKind::CloseBox : HitKind::Frame;
            return hit;
        }
        hit.kind = HitKind::Client;
        for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
            if (!(*c)->visible) continue;
            CellRect cr = ChildCells(*c);
            if (!cr.Contains(col, row)) continue;
            hit.kind = HitKind::Control;
            hit.control = *c;
            int textStart = ((*c)->style & WS_BORDER) || (*c)->Kind() == ControlKind::Tree ? 1 : 0;
            hit.cellX = col - cr.col - textStart;
            hit.cellY = row - cr.row - ((*c)->Kind() == ControlKind::Tree ? 1 : 0);
            return hit;
        }
        return hit;
    }
    return hit;
}

bool EditRunFitsCells(const Window* w, const std::string& ansiRun) {
    EditLayout lay = LayoutOfEdit(w, WindowCells(w));
    std::vector<ShownChar> chars = CharsOf(ansiRun);
    return CellsOf(chars, 0, chars.size()) <= lay.inner - 1;  // a cell to spare at the end for typing
}

int ListLinesInCells(const Window* w) { return std::max(1, WindowCells(w).rows - 2); }

int EditOffsetAtColumn(const Window* w, int col) {
    const EditState* e = EditOf(w);
    if (!e || !w->parent) return 0;
    EditLayout lay = LayoutOfEdit(w, ChildCells(w));
    std::vector<ShownChar> chars = CharsOf(w->text);
    size_t i = CharIndex(chars, e->scroll);
    if (col < lay.left) return i > 0 ? int(chars[i - 1].byte) : 0;  // a drag past the left edge scrolls back
    int at = lay.left;
    for (; i < chars.size(); ++i) {
        // The first cell of a character puts the caret before it, the second of a wide one after it.
        if (col < at + (chars[i].cells + 1) / 2) return int(chars[i].byte);
        if (col < at + chars[i].cells) return i + 1 < chars.size() ? int(chars[i + 1].byte) : int(w->text.size());
        at += chars[i].cells;
        if (at >= lay.left + lay.inner) return i + 1 < chars.size() ? int(chars[i + 1].byte) : int(w->text.size());
    }
    return int(w->text.size());
}

}  // namespace w32
