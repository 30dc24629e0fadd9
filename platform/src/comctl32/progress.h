// The progress bar's own state: its range, its position and its step, read by the painters.
#pragma once
#include "user32/window.h"

namespace w32 {

struct ProgressState : ClassState {
    int pos = 0;  // always inside the range
    int lo = 0, hi = 100;
    int step = 10;  // PBM_STEPIT's increment
};

// The state of a progress bar, or null for any other window.
inline const ProgressState* ProgressOf(const Window* w) { return StateOf<ProgressState>(w); }

}  // namespace w32
