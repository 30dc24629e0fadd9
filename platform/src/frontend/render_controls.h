// How each control class looks in the classic style. The canvas's origin is the control's
// top-left corner and its clip the control's rectangle.
#pragma once
#include "canvas.h"
#include "user32/window.h"

namespace w32 {

// Draws one control of the top-level window `top`.
void DrawControl(Canvas& c, const Window* top, const Window* control);

// What a painter needs to know of the dialog around a control.
bool ShowsFocus(const Window* top, const Window* control);  // the control has the focus of an active window
bool LooksDefault(const Window* top, const Window* button);  // drawn with the default button's dark frame

// The sunken edge of fields and lists, two pixels wide.
void SunkenEdge(Canvas& c, const Rect& r);
// The raised edge of buttons, two pixels wide.
void RaisedEdge(Canvas& c, const Rect& r);

// The folder browser's tree.
void DrawTree(Canvas& c, const Window* top, const Window* tree);

}  // namespace w32
