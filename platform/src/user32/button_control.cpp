// The push button (BS_PUSHBUTTON, BS_DEFPUSHBUTTON): a click tells the dialog BN_CLICKED.
#include "window.h"

namespace w32 {
namespace {
LRESULT ButtonProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case BM_CLICK:
            if (w->enabled && IsShowing(w)) NotifyParent(w, BN_CLICKED);
            return 0;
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
    Register() { RegisterWindowClass("Button", ControlKind::Button, ButtonProc); }
} g_register;
}  // namespace
}  // namespace w32
