// What the front ends may ask of a single-line edit control beyond its messages: placing the caret
// where the pointer is. The front end measures the text in its own units (cells, pixels) and
// passes the byte offset it found; the control keeps the offset on a character start.
#pragma once
#include "window.h"

namespace w32 {

// Puts the caret at `byteOffset` (clamped to the text, moved back to the start of the character it
// falls in). With `extend` the selection's anchor stays where it was (Shift+click, a drag);
// without it nothing is selected.
void EditPlaceCaret(Window* edit, int byteOffset, bool extend);

}  // namespace w32
