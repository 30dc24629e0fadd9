// The single-line edit field as drawn: a sunken field, its text scrolled so that the caret stays
// in view, the selection in the highlight colour and the caret. The same geometry answers which
// character a mouse position falls on.
#pragma once
#include <string>

#include "canvas.h"
#include "user32/window.h"

namespace w32 {

struct EditView {
    std::u32string text;
    Rect area;               // where text is drawn, inside the border, in the control's pixels
    size_t first = 0;        // first character shown
    size_t caret = 0;        // in characters
    size_t selFrom = 0, selTo = 0;  // the selection in characters; empty when equal
};

EditView LayOutEdit(const Window* edit);
// The byte offset in the field's text nearest to x (in the control's pixels), for placing the
// caret with the mouse.
int EditOffsetAtX(const Window* edit, int x);

void DrawEdit(Canvas& c, const Window* top, const Window* edit);

}  // namespace w32
