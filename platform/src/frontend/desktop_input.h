// The desktop's mouse and keyboard turned into dialog input, with no display involved: which
// control lies under a pixel, where in it (the byte of a field's text, the tree's line and its
// +/- box, as the renderer lays them out), the tree's double-click and wheel, and the keys held
// with Ctrl (the clipboard) or Alt (mnemonics). The desktop front end translates its events into
// these calls; the window manager's pointer calls do the rest.
#pragma once
#include <cstdint>
#include <string>

#include "user32/dialog_input.h"
#include "user32/window.h"

namespace w32 {

// A key as the desktop front end reads it, before the dialog manager sees it.
struct DesktopKey {
    enum Kind { None, Key, Alt, Ctrl } kind = None;
    KeyName key = KeyName::Char;  // for Key
    bool shift = false;           // for Key: Shift held (extends a field's selection)
    char ch = 0;                  // the lower-case letter or digit, for Alt and Ctrl
    bool swallowsText = false;    // the character the key would also type is not typing
};

// A key press as the display reports it (an X keysym: Wayland's keymaps use the same numbers)
// with the modifiers held, as a dialog takes it; the characters it types come separately as text.
DesktopKey KeyFromKeysym(uint32_t keysym, bool shift, bool ctrl, bool alt);

// The desktop's clipboard, as UTF-8 text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void Put(const std::string& utf8) = 0;
    virtual std::string Get() = 0;
};

// The topmost shown control of a top-level window at a point of its client area, or null.
Window* ControlAt(Window* top, POINT client);
// A point of the parent's client area in the control's own coordinates.
POINT ToControl(const Window* control, POINT client);

bool PlayKey(Window* modal, const DesktopKey& k, Clipboard* clipboard);
// The left mouse button on the modal window, at a point of its client area.
bool MouseDown(Window* modal, POINT client, int clicks, bool shift);
bool MouseDrag(Window* modal, POINT client);
bool MouseUp(Window* modal, POINT client);
// The wheel over a point of the modal window; notches > 0: away from the user.
bool MouseWheel(Window* modal, POINT client, int notches);

}  // namespace w32
