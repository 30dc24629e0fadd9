// What the window manager tells the accessibility bridge: a top-level window was shown, a window
// changed in a way the screen shows (text, focus, the bar, the tree, enabled...), or a window is
// about to be destroyed. The bridge installs the hook while it runs; without one a change costs a
// single test of a null pointer.
#pragma once

namespace w32 {

struct Window;

enum class AccessibleChange { Shown, Changed, Destroying };

using AccessibleHook = void (*)(Window* w, AccessibleChange what);
extern AccessibleHook g_accessibleHook;

inline void NotifyAccessible(Window* w, AccessibleChange what) {
    if (g_accessibleHook) g_accessibleHook(w, what);
}

}  // namespace w32
