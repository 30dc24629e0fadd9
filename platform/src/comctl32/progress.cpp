// The progress bar "msctls_progress32": a range (0 to 100 unless set), a position clamped to it,
// PBM_SETPOS answering the previous position. The class is registered when the process starts, as
// the common-controls library registers its classes when it is loaded.
#include <algorithm>

#include "host/trace.h"
#include "startup/startup.h"
#include "user32/window.h"
#include "w32/commctrl.h"

namespace w32 {
namespace {

int Clamp(const Window* w, long long v) {
    return int(std::clamp<long long>(v, w->rangeLo, std::max(w->rangeLo, w->rangeHi)));
}

void SetPosition(Window* w, int pos) {
    bool changed = w->pos != pos;
    w->pos = pos;
    TraceEvent("bar", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                       {"id", TraceValue(w->id)},
                       {"pos", TraceValue(pos)}});
    if (changed) WindowChanged(w);
}

LRESULT ProgressProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    int prev = w->pos;
    switch (msg) {
        case PBM_SETPOS:
            SetPosition(w, Clamp(w, (long long)(int)wp));
            return prev;
        case PBM_DELTAPOS:
            SetPosition(w, Clamp(w, (long long)prev + (int)wp));
            return prev;
        case PBM_GETPOS:
            return prev;
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(w->rangeLo, w->rangeHi);
            w->rangeLo = LOWORD(lp);
            w->rangeHi = HIWORD(lp);
            SetPosition(w, Clamp(w, prev));
            WindowChanged(w);
            return old;
        }
        case PBM_SETSTEP: {
            LRESULT old = w->userData ? w->userData : 10;
            w->userData = LONG_PTR(int(wp));
            return old;
        }
        case PBM_STEPIT: {
            int step = w->userData ? int(w->userData) : 10;
            int next = prev + step;
            if (next > w->rangeHi) next = w->rangeLo + (next - w->rangeHi);  // the bar wraps, as Windows does
            SetPosition(w, Clamp(w, next));
            return prev;
        }
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() {
        AddProcessAttachHook([] { RegisterWindowClass(PROGRESS_CLASSA, ControlKind::Progress, ProgressProc); });
    }
} g_register;

}  // namespace
}  // namespace w32
