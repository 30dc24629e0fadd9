// Draws the visible windows into a character-cell screen, bottom of the Z order first, and finds
// what lies under a cell for the mouse.
#pragma once
#include <string>

#include "screen.h"
#include "user32/window.h"

namespace w32 {

struct PaintStyle {
    bool colour = true;   // false: NO_COLOR, and the text of snapshots
    bool unicode = true;  // block characters for icons and bars
    bool lines = true;    // frames of line-drawing characters (U+2500...); false: + - |
};

struct CellRect {
    int col = 0, row = 0, cols = 0, rows = 0;
    bool Contains(int c, int r) const { return c >= col && r >= row && c < col + cols && r < row + rows; }
};

CellRect WindowCells(const Window* w);  // the window's outer rectangle in screen cells
CellRect ClientCells(const Window* w);  // its client area in screen cells

void PaintScreen(Screen& screen, const PaintStyle& style);
// The window on top of those shown (the one that takes input), or null.
Window* TopShownWindow();

enum class HitKind { None, CloseBox, Frame, Client, Control };
struct Hit {
    HitKind kind = HitKind::None;
    Window* top = nullptr;
    Window* control = nullptr;
    int cellX = 0, cellY = 0;  // inside the control (for a field: from the first text cell)
};
Hit HitTest(int col, int row);
// The byte offset of an edit control's text shown at screen column `col` (as last painted); a
// column left of the text gives the first byte shown, one right of it the end of what is shown.
int EditOffsetAtColumn(const Window* edit, int col);
// The terminal's measures for the window manager (FrontEnd::EditRunFits, ListLinesShown): whether a
// run of a field's text fits in its cells with one to spare for the caret, and the lines a list
// shows inside its box.
bool EditRunFitsCells(const Window* edit, const std::string& ansiRun);
int ListLinesInCells(const Window* list);

}  // namespace w32
