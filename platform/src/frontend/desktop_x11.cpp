// The X11 side of the desktop front end (see desktop_x11.h). Kept apart because Xlib's header
// defines names (None, KeyPress...) that the window manager's own headers use.
#include "desktop_x11.h"

#include <SDL_syswm.h>

#include <poll.h>

#include <cstdlib>

namespace w32 {

void RingDisplayBell(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return;
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        XBell(info.info.x11.display, 0);
        XFlush(info.info.x11.display);
    }
#else
    (void)window;
#endif
}

#ifdef SDL_VIDEO_DRIVER_X11
namespace {
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace
#endif

void KeepXErrorsNonFatal() {
#ifdef SDL_VIDEO_DRIVER_X11
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && SDL_strcmp(driver, "x11") == 0) XSetErrorHandler(IgnoreXError);
#endif
}

bool WaitForX11Input(SDL_Window* window, int ms, int alsoFd) {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    Display* d = info.info.x11.display;
    // Requests SDL left buffered go out first: an answer may be what is awaited.
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0) return true;
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {alsoFd, POLLIN, 0}};
    ::poll(p, alsoFd >= 0 ? 2 : 1, ms);
    return true;
#else
    (void)window;
    (void)ms;
    (void)alsoFd;
    return false;
#endif
}

float X11DisplayDpi() {
#ifdef SDL_VIDEO_DRIVER_X11
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    float dpi = 0;
    if (const char* xft = XGetDefault(d, "Xft", "dpi")) dpi = float(std::atof(xft));
    int screen = DefaultScreen(d);
    if (!(dpi > 0) && DisplayWidthMM(d, screen) > 0)
        dpi = float(DisplayWidth(d, screen)) * 25.4f / float(DisplayWidthMM(d, screen));
    XCloseDisplay(d);
    return dpi;
#else
    return 0;
#endif
}

}  // namespace w32
