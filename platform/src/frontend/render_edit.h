// The single-line edit field as drawn: a sunken field, its text scrolled as the control keeps it,
// the selection in the highlight colour and the caret. The same geometry answers which character
// a mouse position falls on, and whether a run of text fits the field (the window manager scrolls
// by it).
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
// Whether a run of the field's text fits in its text area with a pixel for the caret after it.
bool EditRunFitsPixels(const Window* edit, const std::string& ansiRun);
// The byte offset in the field's text nearest to x (in the control's pixels), for placing the
// caret with the mouse.
int EditOffsetAtX(const Window* edit, int x);

void DrawEdit(Canvas& c, const Window* top, const Window* edit);

// Whether the caret of the focused field is drawn: the desktop blinks it by turning this off and
// on. On unless turned off.
void SetCaretShown(bool shown);

}  // namespace w32
