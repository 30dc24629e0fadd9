// What the desktop front end asks of X11 directly: the display's bell and its density. Other
// desktops have no bell (a beep is never an error) and give their density through SDL.
#pragma once

struct SDL_Window;

namespace w32 {
void RingDisplayBell(SDL_Window* window);
// The X display's dots per inch: the desktop's Xft.dpi setting, else the screen's size in
// millimetres; 0 when it is not an X display.
float X11DisplayDpi();
// Makes X protocol errors non-fatal for the process: Xlib's default handler ends the program on any
// error, and a request about a window that the desktop has just destroyed (a raise, a focus, a
// reply to a ping) can fail that way without anything being wrong.
void KeepXErrorsNonFatal();
// Waits up to `ms` milliseconds for the X connection behind `window` to have something to read,
// returning at once when Xlib already holds events. False when the window is not on X11: the
// caller then waits its own way. The front end waits this way rather than with SDL's own wait,
// which wakes itself with an event sent through a second connection to the window under the
// pointer; when that window is destroyed first (a click or a close request that ends the dialog),
// the server answers BadWindow on that connection and Xlib ends the process as SDL shuts down.
// `alsoFd` (when not -1) is another descriptor whose input ends the wait too (the accessibility bus).
bool WaitForX11Input(SDL_Window* window, int ms, int alsoFd = -1);
}  // namespace w32
