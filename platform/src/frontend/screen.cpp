// The character-cell screen buffer and its text form.
#include "screen.h"

namespace w32 {

// Holds a grid of character cells, stored row by row, and converts it to UTF-8 text. Set, Put and
// Fill take coordinates shifted by the origin and reach the grid through At, which gives null
// outside it, so such writes are dropped. A wide character takes two cells, the second marked
// kWideTail, and Set repairs pairs that are cut. The free functions decode, encode and measure
// text for the grid.
Screen::Screen(int cols, int rows) : cols_(cols), rows_(rows), cells_(size_t(cols * rows)) {}

void Screen::Clear() {
    for (auto& c : cells_) c = Cell();
    // The cursor goes to a position outside the grid; the origin is left as it was.
    cursorCol = cursorRow = -1;
}

void Screen::SetOrigin(int col, int row) {
    originCol_ = col;
    originRow_ = row;
}

Cell* Screen::At(int col, int row) {
    // With the origin at (10, 5), the position (12, 5) is column 2 of row 0.
    col -= originCol_;
    row -= originRow_;
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return nullptr;
    return &cells_[size_t(row * cols_ + col)];
}

const Cell* Screen::At(int col, int row) const { return const_cast<Screen*>(this)->At(col, row); }

void Screen::Set(int col, int row, char32_t ch, const Cell& style) {
    Cell* c = At(col, row);
    if (!c) return;
    // Overwriting half of a wide character blanks its other half.
    if (c->ch == kWideTail && ch != kWideTail)
        if (Cell* head = At(col - 1, row)) head->ch = U' ';
    // Put relies on this order: it sets the head first, which blanks an old tail beside it, and
    // only then writes the new tail.
    if (Cell* next = At(col + 1, row); next && next->ch == kWideTail) next->ch = U' ';
    *c = style;
    // The style is a whole cell with a character of its own, so ch must be stored after the copy.
    c->ch = ch;
}

int Screen::Put(int col, int row, const std::string& utf8, int maxCol, const Cell& style) {
    int n = 0;
    for (char32_t ch : Utf8ToCodePoints(utf8)) {
        int w = CellWidth(ch);
        if (w == 0) continue;
        // Both limits are exclusive and in shifted coordinates. With col 8 and maxCol 10, a letter
        // goes to 8, a wide character after it would need 9 and 10, so 9 is blanked and 2 is
        // returned.
        if (col + n + w > maxCol || col + n + w > cols_ + originCol_) {
            // A wide character that does not fit whole leaves a blank in the last cell.
            if (w == 2 && col + n < maxCol) {
                Set(col + n, row, U' ', style);
                ++n;
            }
            break;
        }
        Set(col + n, row, ch, style);
        if (w == 2) Set(col + n + 1, row, kWideTail, style);
        n += w;
    }
    return n;
}

void Screen::Fill(int col, int row, int count, char32_t ch, const Cell& style) {
    for (int i = 0; i < count; ++i) Set(col + i, row, ch, style);
}

std::string Screen::Text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        std::string line;
        for (int c = 0; c < cols_; ++c)
            if (Shown(c, r)->ch != kWideTail) line += CodePointToUtf8(Shown(c, r)->ch);
        size_t end = line.find_last_not_of(' ');
        // A row of nothing but spaces becomes an empty line, so the text keeps one line per row.
        line.erase(end == std::string::npos ? 0 : end + 1);
        out += line + "\n";
    }
    return out;
}

int CellWidth(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static const Range zero[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
                                 {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
                                 {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
                                 {0xFE20, 0xFE2F}};
    static const Range wide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
                                 {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},
                                 {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
                                 {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    if (c < 0x300) return 1;
    for (const Range& r : zero)
        if (c >= r.lo && c <= r.hi) return 0;
    for (const Range& r : wide)
        if (c >= r.lo && c <= r.hi) return c == 0x303F ? 1 : 2;
    return 1;
}

int TextCells(const std::string& utf8) {
    int n = 0;
    for (char32_t c : Utf8ToCodePoints(utf8)) n += CellWidth(c);
    return n;
}

std::u32string Utf8ToCodePoints(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        char32_t cp;
        int len;
        if (b < 0x80) cp = b, len = 1;
        else if ((b >> 5) == 6) cp = b & 0x1F, len = 2;
        else if ((b >> 4) == 14) cp = b & 0x0F, len = 3;
        else if ((b >> 3) == 30) cp = b & 0x07, len = 4;
        else {
            // A byte that cannot start a sequence costs one '?' and decoding resumes at the next
            // byte.
            out.push_back(U'?');
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string becomes a single '?', however many of its
        // bytes are there.
        if (i + size_t(len) > s.size()) {
            out.push_back(U'?');
            break;
        }
        // Each further byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        for (int k = 1; k < len; ++k) cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
        // Control characters such as tab and newline become spaces, so they take one cell and
        // cannot break a row.
        out.push_back(cp < 0x20 ? U' ' : cp);
        i += size_t(len);
    }
    return out;
}

std::string CodePointToUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) {
        // The lead byte takes the high bits and the next one the low six: 0xE9 becomes C3 A9.
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

}  // namespace w32
