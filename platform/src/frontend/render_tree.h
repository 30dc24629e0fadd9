// The folder tree's geometry as the renderer draws it, for painting and for mouse input.
#pragma once
#include "canvas.h"
#include "user32/window.h"

namespace w32 {

constexpr int kTreeItemHeight = 16;
constexpr int kTreeIndent = 19;

struct TreeLayout {
    Rect list;       // where items are drawn, in the control's pixels
    Rect scrollBar;  // empty when every item fits
    int rows = 1;    // whole items that fit
    int count = 0;   // items in the list
    int top = 0;     // the first item shown
};
TreeLayout LayOutTree(const Window* tree);
// Whole items that fit in the tree's list (the window manager keeps the selection among them).
int TreeRowsInPixels(const Window* tree);
// The left edge of an item's icon at a depth (the Desktop is at depth 0), from the list's left.
int TreeItemX(int depth);

struct TreeHit {
    int line = -1;          // the item's line, or -1 below the last item or outside the list
    bool onButton = false;  // on its +/- box
};
TreeHit HitTestTree(const Window* tree, int x, int y);  // x, y in the control's pixels

}  // namespace w32
