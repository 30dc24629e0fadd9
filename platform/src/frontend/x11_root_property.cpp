// Reads a text property of an X display's root window (see x11_root_property.h).
#include "x11_root_property.h"

#include <X11/Xatom.h>

#include "x11_calls.h"

namespace w32 {

// Makes a connection of its own for the one lookup and closes it before returning, so the text is
// copied out while the connection is still open.
std::string RootWindowText(const char* display, const char* name) {
    const X11Calls* x = LoadX11Calls(nullptr);
    if (!x || !display) return "";
    std::string text;
    if (Display* d = x->XOpenDisplay(display)) {
        Atom atom = x->XInternAtom(d, name, True);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4096 bytes are read; an atom of None skips
        // the request.
        if (atom != None &&
            x->XGetWindowProperty(d, x->XRootWindow(d, x->XDefaultScreen(d)), atom, 0, 1024, False, XA_STRING, &type,
                                  &format, &items, &after, &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), items);
        if (data) x->XFree(data);
        x->XCloseDisplay(d);
    }
    return text;
}

}  // namespace w32
