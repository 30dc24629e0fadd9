// How pixels map to character cells. A cell is 60/13 pixels wide and 13 pixels high: the
// 240-unit-wide dialogs of 8 point MS Sans Serif then take 78 columns inside their borders, so
// their longest text line (73 characters) reads in full on an 80-column terminal, and a row is
// one line of that font. The virtual screen is the terminal's size in pixels (80 x 24 cells give
// 369 x 312 pixels); a script run without a terminal uses 80 x 24.
#pragma once

namespace w32 {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;

// Rounded to the nearest cell, also for negative positions (a window pushed off screen).
inline int FloorDiv(long long a, long long b) { return int(a >= 0 ? a / b : -((-a + b - 1) / b)); }
inline int ColumnFromPixelX(int px) { return FloorDiv(px * 13LL + 30, 60); }
inline int RowFromPixelY(int py) { return FloorDiv(py * 2LL + 13, 26); }
inline int PixelsFromColumns(int cols) { return cols * 60 / 13; }
inline int PixelsFromRows(int rows) { return rows * 13; }
// The pixels that a text of `chars` characters needs so that a control of that width, wherever it
// lies, holds it in cells: one cell to spare for the rounding of both edges.
inline int PixelsForCharacters(int chars) { return PixelsFromColumns(chars + 1); }

}  // namespace w32
