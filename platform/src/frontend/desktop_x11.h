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
}  // namespace w32
