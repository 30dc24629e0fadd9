// The progress bar "msctls_progress32": a range (0 to 100 unless set), a position clamped to it,
// PBM_SETPOS answering the previous position. The class is registered when the process starts, as
// the common-controls library registers its classes when it is loaded.
#include "comctl32/progress.h"

#include <algorithm>

#include "host/trace.h"
#include "startup/startup.h"
#include "user32/window.h"
#include "w32/commctrl.h"

namespace w32 {
namespace {

int Clamp(const ProgressState& bar, long long v) {
    return int(std::clamp<long long>(v, bar.lo, std::max(bar.lo, bar.hi)));
}

void SetPosition(Window* w, ProgressState& bar, int pos) {
    bool changed = bar.pos != pos;
    bar.pos = pos;
    TraceEvent("bar", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                       {"id", TraceValue(w->id)},
                       {"pos", TraceValue(pos)}});
    if (changed) WindowChanged(w);
}

LRESULT ProgressProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    ProgressState* state = StateOf<ProgressState>(w);
    if (!state) return DefaultWindowProc(w, msg, wp, lp);
    ProgressState& bar = *state;
    int prev = bar.pos;
    switch (msg) {
        case PBM_SETPOS:
            SetPosition(w, bar, Clamp(bar, (long long)(int)wp));
            return prev;
        case PBM_DELTAPOS:
            SetPosition(w, bar, Clamp(bar, (long long)prev + (int)wp));
            return prev;
        case PBM_GETPOS:
            return prev;
        case PBM_SETRANGE: {
            LRESULT old = MAKELONG(bar.lo, bar.hi);
            bar.lo = LOWORD(lp);
            bar.hi = HIWORD(lp);
            SetPosition(w, bar, Clamp(bar, prev));
            WindowChanged(w);
            return old;
        }
        case PBM_SETSTEP: {
            LRESULT old = bar.step;
            bar.step = int(wp);
            return old;
        }
        case PBM_STEPIT: {
            int next = prev + bar.step;
            if (next > bar.hi) next = bar.lo + (next - bar.hi);  // the bar wraps, as Windows does
            SetPosition(w, bar, Clamp(bar, next));
            return prev;
        }
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() {
        AddProcessAttachHook([] { RegisterWindowClass(PROGRESS_CLASSA, ControlKind::Progress, ProgressProc,
                                [] { return std::unique_ptr<ClassState>(new ProgressState); }); });
    }
} g_register;

}  // namespace
}  // namespace w32
