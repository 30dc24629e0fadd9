// The dialog manager's handling of user input, shared by the front ends: keys as Windows dialogs
// take them (Tab, Enter, Escape, mnemonics...), the mouse on controls, the close box, typing and
// pasting.
#pragma once
#include <string>

#include "window.h"

namespace w32 {

enum class KeyName {
    Char, Tab, ShiftTab, Enter, Escape, Space, Up, Down, Left, Right, Home, End, PageUp, PageDown, Backspace, Delete
};

struct KeyPress {
    KeyName key = KeyName::Char;
    char ch = 0;        // for Char (ANSI byte) and for Alt+letter
    bool alt = false;
    bool shift = false;  // with Left, Right, Home, End: extends an edit control's selection
};

void DialogKey(Window* dlg, const KeyPress& k);
// Gives a control the focus as the dialog manager does (the first focus, Tab, a mnemonic): an edit
// control then has its whole text selected, so that typing replaces it.
void DialogFocus(Window* control);
// A paste: text for the focused edit control, replacing its selection (up to the first line
// break). Never keys: a pasted line break presses nothing. Ignored when no edit control has the focus.
void PasteText(Window* dlg, const std::string& ansi);
// A click on a control as a whole (the script's click): a button is pressed, a field or the
// tree takes the focus; cellX, cellY: where in the tree, in cells from its first line.
void ClickControl(Window* control, int cellX, int cellY);

// The mouse, as any front end reports it. The front end finds the control under the pointer and
// says where in it, in terms the control understands: for an edit control `x` is the byte offset
// of its text at the pointer (the front end measures in its own units, cells or pixels); for the
// tree `x` is the column and `y` the line from the first one shown. A button looks pushed while the
// mouse button is held over it and acts when released over it, as Windows buttons do.
// `extend` (Shift held) extends an edit control's selection instead of starting a new one.
void PointerDown(Window* control, int x, int y, bool extend);
// The pointer moved with the mouse button held. `over` is the control under it (or null); for the
// control that holds the pointer (PointerCapture) `x` is its own position even outside it, so a
// drag over an edit control extends its selection to the text under the pointer.
void PointerDrag(Window* over, int x, int y);
// The mouse button went up: a button pressed down acts if the pointer is still over it.
void PointerUp(Window* over, int x, int y);
// The control that took the mouse button down and holds the pointer until it goes up, or null.
Window* PointerCapture();

void PressCloseBox(Window* dlg);
// Replaces the text of an edit control as typing would. False for a control that takes no typing.
bool TypeIntoControl(Window* control, const std::string& ansi);
// Ends a window that waits for input that will not come, as its close box would; a message box
// ends with its close result (No for Yes/No, OK for OK).
void EndForLackOfInput(Window* dlg);

// The modal loop of a dialog, a message box or the folder browser: asks the front end for user
// actions until the window has ended.
void RunModalLoop(Window* dlg);

}  // namespace w32
