// The push button's own state: whether it is drawn pushed in (BM_SETSTATE), read by the painters
// and by the dialog manager, which clicks it when the mouse button is released over it.
#pragma once
#include "window.h"

namespace w32 {

struct ButtonState : ClassState {
    bool pressed = false;  // the mouse button is held over it
};

// True when `w` is a button drawn pushed in.
inline bool IsPressed(const Window* w) {
    const ButtonState* b = StateOf<ButtonState>(w);
    return b && b->pressed;
}

}  // namespace w32
