// The character-cell screen buffer and its text form.
#include "screen.h"

namespace w32 {

Screen::Screen(int cols, int rows) : cols_(cols), rows_(rows), cells_(size_t(cols * rows)) {}

void Screen::Clear() {
    for (auto& c : cells_) c = Cell();
    cursorCol = cursorRow = -1;
}

Cell* Screen::At(int col, int row) {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return nullptr;
    return &cells_[size_t(row * cols_ + col)];
}

const Cell* Screen::At(int col, int row) const { return const_cast<Screen*>(this)->At(col, row); }

int Screen::Put(int col, int row, const std::string& utf8, int maxCol, const Cell& style) {
    int n = 0;
    for (char32_t ch : Utf8ToCodePoints(utf8)) {
        if (col + n >= maxCol) break;
        if (Cell* c = At(col + n, row)) {
            *c = style;
            c->ch = ch;
        }
        ++n;
    }
    return n;
}

void Screen::Fill(int col, int row, int count, char32_t ch, const Cell& style) {
    for (int i = 0; i < count; ++i)
        if (Cell* c = At(col + i, row)) {
            *c = style;
            c->ch = ch;
        }
}

std::string Screen::Text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) {
        std::string line;
        for (int c = 0; c < cols_; ++c) line += CodePointToUtf8(At(c, r)->ch);
        size_t end = line.find_last_not_of(' ');
        line.erase(end == std::string::npos ? 0 : end + 1);
        out += line + "\n";
    }
    return out;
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
            out.push_back(U'?');
            ++i;
            continue;
        }
        if (i + size_t(len) > s.size()) {
            out.push_back(U'?');
            break;
        }
        for (int k = 1; k < len; ++k) cp = (cp << 6) | ((unsigned char)s[i + size_t(k)] & 0x3F);
        out.push_back(cp < 0x20 ? U' ' : cp);
        i += size_t(len);
    }
    return out;
}

std::string CodePointToUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) out.push_back(char(c));
    else if (c < 0x800) {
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
