// The dialog manager's state of a dialog window: its procedure, how it runs and ends, which control
// has the focus and which push button is the default. Windows keeps these in a dialog's extra
// window bytes; the painters read them to draw the focus and the default button.
#pragma once
#include <string>

#include "window.h"

namespace w32 {

struct DialogState : ClassState {
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    Window* focus = nullptr;            // the control with the keyboard focus
    int defaultId = IDOK;               // the default push button's id
    std::string frontKind = "dialog";   // dialog, message or browser: what a script expects
    INT_PTR closeResult = IDCANCEL;     // how the window ends when no input comes for it
    bool closeEnabled = true;           // false: the close box is drawn greyed and does nothing (a Yes/No box)
};

// The dialog state of a window, or null when it is no dialog.
inline DialogState* DialogOf(Window* w) { return StateOf<DialogState>(w); }
inline const DialogState* DialogOf(const Window* w) { return StateOf<DialogState>(w); }

// The control with the focus in a dialog (null for other windows).
inline Window* FocusIn(const Window* w) {
    const DialogState* d = DialogOf(w);
    return d ? d->focus : nullptr;
}

// The id of a dialog's default push button (IDOK for other windows).
inline int DefaultIdOf(const Window* w) {
    const DialogState* d = DialogOf(w);
    return d ? d->defaultId : IDOK;
}

// False for a window whose close box is drawn greyed and does nothing.
inline bool CloseBoxEnabled(const Window* w) {
    const DialogState* d = DialogOf(w);
    return !d || d->closeEnabled;
}

// What kind of window a script and the trace see.
inline const std::string& FrontKindOf(const Window* w) {
    static const std::string kDialog = "dialog";
    const DialogState* d = DialogOf(w);
    return d ? d->frontKind : kDialog;
}

// True while a dialog has not been ended (false for other windows).
inline bool IsRunning(const Window* w) {
    const DialogState* d = DialogOf(w);
    return d && !d->ended;
}

}  // namespace w32
