// The push button (BS_PUSHBUTTON, BS_DEFPUSHBUTTON): a click tells the dialog BN_CLICKED. While the
// mouse button is held over it, it is drawn pushed in (BM_SETSTATE); the dialog manager clicks it
// when the mouse button is released over it.
#include "button_control.h"

namespace w32 {
namespace {
LRESULT ButtonProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    ButtonState* state = StateOf<ButtonState>(w);
    switch (msg) {
        case BM_CLICK:
            if (w->enabled && IsShowing(w)) NotifyParent(w, BN_CLICKED);
            return 0;
        case BM_SETSTATE:
            if (state && state->pressed != (wp != 0)) {
                state->pressed = wp != 0;
                WindowChanged(w);
            }
            return 0;
        case BM_GETSTATE:
            return IsPressed(w) ? BST_PUSHED : 0;
        case WM_SETTEXT:
            w->text = lp ? reinterpret_cast<const char*>(lp) : "";
            TraceTextChange(w);
            WindowChanged(w);
            return TRUE;
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() {
        RegisterWindowClass("Button", ControlKind::Button, ButtonProc,
                            [] { return std::unique_ptr<ClassState>(new ButtonState); });
    }
} g_register;
}  // namespace
}  // namespace w32
