// The accessibility bridge as the desktop front end sees it: started once with the display, it
// exposes the windows to assistive technology over AT-SPI 2 when an accessibility bus is there,
// and does nothing at all otherwise. It runs on the one thread of the process: the front end
// services it from the same pumps that keep the windows answering, and performs what a reader
// asks (a click, typing into the field, a selection in the tree) only from the modal loop's wait,
// never from inside a window procedure.
#pragma once

namespace w32 {

struct Window;

// Looks for the accessibility bus and, if it is there, registers the application with the
// desktop's registry. `scale`, `originX`, `originY`: how the window manager's pixels map onto the
// display, for the objects' extents.
void StartAccessibility(int scale, int originX, int originY);
// The bus connection's file descriptor for the front end to wait on beside the display's, or -1.
int AccessibilityFd();
// Answers what readers asked, sends the events of what changed since, and, when `modal` is the
// modal window whose loop waits for input, performs one action a reader asked of it. True when an
// action was performed (the modal loop then looks at its window again). Cheap without a bridge.
bool ServiceAccessibility(Window* modal);
// Leaves the bus (the process is ending or the front end closing).
void StopAccessibility();

}  // namespace w32
