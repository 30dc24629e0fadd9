// A character-cell picture of the screen: what the terminal shows and what a snapshot writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace w32 {

// Colours of the 16-colour palette; Default leaves the terminal's own.
enum class Colour : uint8_t {
    Default = 255,
    Black = 0, Red, Green, Yellow, Blue, Magenta, Cyan, White,
    BrightBlack, BrightRed, BrightGreen, BrightYellow, BrightBlue, BrightMagenta, BrightCyan, BrightWhite
};

// The second cell of a wide character holds this instead of a character.
constexpr char32_t kWideTail = 0;

struct Cell {
    char32_t ch = U' ';
    Colour fg = Colour::Default;
    Colour bg = Colour::Default;
    bool reverse = false;
    bool bold = false;
    bool underline = false;
    bool dim = false;  // a disabled control's text
};

class Screen {
public:
    Screen(int cols, int rows);
    int Columns() const { return cols_; }
    int Rows() const { return rows_; }
    // The cell of the windows' layout that the screen's top left shows (0, 0 unless a window that
    // sticks out of the screen is brought into view). At, Put, Fill, Set and the cursor are in the
    // layout's cells; Shown and Text in the screen's.
    void SetOrigin(int col, int row);
    int OriginColumn() const { return originCol_; }
    int OriginRow() const { return originRow_; }
    const Cell* Shown(int col, int row) const { return At(col + originCol_, row + originRow_); }
    void Clear();
    Cell* At(int col, int row);  // null outside the screen
    const Cell* At(int col, int row) const;
    // Writes UTF-8 text from (col,row), clipped at maxCol (exclusive) and at the screen's edge; a
    // wide character takes two cells and is never cut in half. Answers how many cells were written.
    int Put(int col, int row, const std::string& utf8, int maxCol, const Cell& style);
    void Fill(int col, int row, int count, char32_t ch, const Cell& style);
    // One cell; a wide character's other half is blanked when this overwrites one of its halves.
    void Set(int col, int row, char32_t ch, const Cell& style);
    // The whole screen as UTF-8 text, one line per row, trailing blanks removed.
    std::string Text() const;
    // Where the terminal's cursor should be (the caret of the focused field), or -1.
    int cursorCol = -1, cursorRow = -1;

private:
    int cols_, rows_;
    int originCol_ = 0, originRow_ = 0;
    std::vector<Cell> cells_;
};

std::u32string Utf8ToCodePoints(const std::string& utf8);
// How many terminal cells a character takes: 2 for the wide characters of East Asian scripts
// (ideographs, kana, Hangul, full-width forms), 0 for combining marks, else 1.
int CellWidth(char32_t c);
// The cells that UTF-8 text takes.
int TextCells(const std::string& utf8);
std::string CodePointToUtf8(char32_t c);

}  // namespace w32
