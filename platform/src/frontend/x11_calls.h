// The Xlib calls the X11 display backend makes, as one table of function pointers filled from
// libX11.so.6 with dlopen on first use: the program links no X library, and a machine without
// one simply has no X11 desktop. Xlib's headers give the types; every call goes through here.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace w32 {

#define LV_X11_CALLS(F)                                                                                            \
    F(XOpenDisplay) F(XCloseDisplay) F(XDefaultScreen) F(XRootWindow) F(XDisplayWidth) F(XDisplayHeight)              \
    F(XDisplayWidthMM) F(XDefaultVisual) F(XDefaultDepth) F(XConnectionNumber) F(XGetDefault) F(XCreateWindow)       \
    F(XDestroyWindow) F(XMapRaised) F(XMoveResizeWindow) F(XInternAtom) F(XSetWMProtocols) F(XSetWMNormalHints)       \
    F(XSetTransientForHint) F(XChangeProperty) F(XGetWindowProperty) F(XDeleteProperty) F(XEventsQueued) F(XPending) \
    F(XNextEvent) F(XFlush) F(XBell) F(XRaiseWindow) F(XSetInputFocus) F(XSendEvent) F(XCreateGC) F(XFreeGC)          \
    F(XCreateImage) F(XPutImage) F(XFree) F(XSetErrorHandler) F(XSetIOErrorHandler) F(XLookupString) F(XOpenIM)       \
    F(XCloseIM) F(XCreateIC) F(XDestroyIC) F(XSetICFocus) F(Xutf8LookupString) F(XFilterEvent)                        \
    F(Xutf8TextListToTextProperty) F(XSetWMName) F(XSetClassHint) F(XSetSelectionOwner) F(XGetSelectionOwner)          \
    F(XConvertSelection) F(XCheckTypedWindowEvent) F(XTranslateCoordinates)

// Calls that an older libX11 lacks; null then, and the backend does without.
#define LV_X11_OPTIONAL_CALLS(F) F(XSetIOErrorExitHandler)

struct X11Calls {
#define LV_X11_FIELD(name) decltype(&::name) name = nullptr;
    LV_X11_CALLS(LV_X11_FIELD)
    LV_X11_OPTIONAL_CALLS(LV_X11_FIELD)
#undef LV_X11_FIELD
};

// The table, or null with the reason (no libX11 on the machine, or one without a call we need).
const X11Calls* LoadX11Calls(std::string* why);

}  // namespace w32
