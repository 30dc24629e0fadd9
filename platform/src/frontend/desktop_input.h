// The desktop's mouse and keyboard turned into dialog input, with no display involved: which
// control lies under a pixel, a button that is pressed on mouse down and acts on release inside
// it, focus and dragging in fields, the tree's clicks, double-clicks and wheel, the modified keys.
// The desktop front end translates its events into these calls; tests drive them directly.
#pragma once
#include <string>

#include "user32/dialog_input.h"
#include "user32/window.h"

namespace w32 {

// A key as the desktop front end reads it, before the dialog manager sees it.
struct DesktopKey {
    enum Kind { None, Key, Alt, Ctrl } kind = None;
    KeyName key = KeyName::Char;  // for Key
    char ch = 0;                  // the lower-case letter or digit, for Alt and Ctrl
    bool swallowsText = false;    // the character the key would also type is not typing
};

// What the input needs from the desktop: the mouse capture and the clipboard (UTF-8).
class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    virtual void Capture(Window* control) = 0;
    virtual void SetClipboard(const std::string& utf8) = 0;
    virtual std::string Clipboard() = 0;
};

// The topmost shown control of a top-level window at a point of its client area, or null.
Window* ControlAt(Window* top, POINT client);
// A point of the parent's client area in the control's own coordinates.
POINT ToControl(const Window* control, POINT client);
bool PtIn(const Window* control, POINT p);

bool PlayKey(Window* modal, const DesktopKey& k, DesktopHost* host);
// Mouse actions on a control, in the control's own pixels. Each answers whether it did something.
bool MouseDown(Window* control, POINT at, int clicks, DesktopHost* host);
bool MouseUp(Window* control, POINT at, bool inside);
bool MouseDrag(Window* control, POINT at, bool inside);
bool MouseWheel(Window* control, int notches);  // notches > 0: away from the user

}  // namespace w32
