// The static control: a text (SS_LEFT, word-wrapped by the painter) or an icon (SS_ICON, its text
// naming an icon resource of the dialog's module).
#include "window.h"

namespace w32 {
namespace {
LRESULT StaticProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTEXT) {
        w->text = lp ? reinterpret_cast<const char*>(lp) : "";
        TraceTextChange(w);
        WindowChanged(w);
        return TRUE;
    }
    return DefaultWindowProc(w, msg, wp, lp);
}

struct Register {
    Register() { RegisterWindowClass("Static", ControlKind::Static, StaticProc); }
} g_register;
}  // namespace
}  // namespace w32
