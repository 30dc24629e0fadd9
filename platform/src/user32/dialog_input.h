// The dialog manager's handling of user input, shared by the front ends: keys as Windows dialogs
// take them (Tab, Enter, Escape, mnemonics...), clicks on controls, the close box, typing.
#pragma once
#include <string>

#include "window.h"

namespace w32 {

enum class KeyName { Char, Tab, ShiftTab, Enter, Escape, Space, Up, Down, Left, Right, Home, End, Backspace, Delete };

struct KeyPress {
    KeyName key = KeyName::Char;
    char ch = 0;       // for Char (ANSI byte) and for Alt+letter
    bool alt = false;
};

void DialogKey(Window* dlg, const KeyPress& k);
// A click on a control; cellX, cellY: where in the control, in cells from its top left.
void ClickControl(Window* control, int cellX, int cellY);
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
