// Loads libX11.so.6 and fills the table of Xlib calls (see x11_calls.h).
#include "x11_calls.h"

#include <dlfcn.h>

namespace w32 {

const X11Calls* LoadX11Calls(std::string* why) {
    static X11Calls calls;
    static bool loaded = false;
    static std::string failure;
    if (loaded) {
        if (!failure.empty() && why) *why = failure;
        return failure.empty() ? &calls : nullptr;
    }
    loaded = true;
    // Kept loaded for the life of the process: Xlib keeps state that outlives its connections.
    void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = ::dlerror();
        failure = std::string("the X11 client library cannot be loaded (") + (e ? e : "libX11.so.6") + ")";
    } else {
#define LV_X11_LOAD(name)                                                                        \
    if (failure.empty()) {                                                                       \
        calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(lib, #name));                \
        if (!calls.name) failure = "the X11 client library has no " #name " (libX11.so.6 too old)"; \
    }
        LV_X11_CALLS(LV_X11_LOAD)
#undef LV_X11_LOAD
    }
    if (!failure.empty() && why) *why = failure;
    return failure.empty() ? &calls : nullptr;
}

}  // namespace w32
