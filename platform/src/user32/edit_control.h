// The single-line edit control's own state, and what the front ends may ask of it beyond its
// messages: placing the caret where the pointer is. The front end measures the text in its own
// units (cells, pixels) and passes the byte offset it found; the control keeps the offset on a
// character start.
#pragma once
#include "window.h"

namespace w32 {

// The selection runs between anchor and caret (nothing is selected when they are equal), byte
// offsets of the ANSI text, always at character starts.
struct EditState : ClassState {
    int caret = 0;         // where typing goes and the end of the selection that moves
    int anchor = 0;        // the end of the selection that stays
    int scroll = 0;        // the first byte shown: the control keeps the caret in view as the front end measures
    int limit = 30000;     // most bytes it takes
    char pendingLead = 0;  // the lead byte of a double-byte character whose trail byte is still to come
};

// The state of an edit control, or null for any other window.
inline EditState* EditOf(Window* w) { return StateOf<EditState>(w); }
inline const EditState* EditOf(const Window* w) { return StateOf<EditState>(w); }

// The selection of an edit control: its start and end byte offsets, start <= end (0 for other windows).
int SelectionStart(const Window* edit);
int SelectionEnd(const Window* edit);

// Puts the caret at `byteOffset` (clamped to the text, moved back to the start of the character it
// falls in). With `extend` the selection's anchor stays where it was (Shift+click, a drag);
// without it nothing is selected.
void EditPlaceCaret(Window* edit, int byteOffset, bool extend);

}  // namespace w32
