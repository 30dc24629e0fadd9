// Loads libX11.so.6 and fills the table of Xlib calls (see x11_calls.h).
#include "x11_calls.h"

#include <dlfcn.h>

namespace w32 {

const X11Calls* LoadX11Calls(std::string* why) {
    struct Loaded {
        X11Calls calls;
        std::string failure;
    };
    // Loaded once, whichever thread asks first (the front end, or the accessibility bridge
    // looking for its bus), and kept for the life of the process: Xlib keeps state that outlives
    // its connections.
    static const Loaded loaded = [] {
        Loaded l;
        void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = ::dlerror();
            l.failure = std::string("the X11 client library cannot be loaded (") + (e ? e : "libX11.so.6") + ")";
            return l;
        }
#define LV_X11_LOAD(name)                                                                          \
    if (l.failure.empty()) {                                                                       \
        l.calls.name = reinterpret_cast<decltype(l.calls.name)>(::dlsym(lib, #name));              \
        if (!l.calls.name) l.failure = "the X11 client library has no " #name " (libX11.so.6 too old)"; \
    }
        LV_X11_CALLS(LV_X11_LOAD)
#undef LV_X11_LOAD
#define LV_X11_LOAD_OPTIONAL(name) l.calls.name = reinterpret_cast<decltype(l.calls.name)>(::dlsym(lib, #name));
        LV_X11_OPTIONAL_CALLS(LV_X11_LOAD_OPTIONAL)
#undef LV_X11_LOAD_OPTIONAL
        return l;
    }();
    if (!loaded.failure.empty() && why) *why = loaded.failure;
    return loaded.failure.empty() ? &loaded.calls : nullptr;
}

}  // namespace w32
