// Loads libwayland-client.so.0 and libxkbcommon.so.0 and fills the table (see wayland_calls.h).
#include "wayland_calls.h"

#include <dlfcn.h>

#include <type_traits>

namespace w32 {
namespace {

// Returns null on failure and records the reason only if none is recorded yet, so the first one
// stands.
void* Open(const char* soname, const char* what, std::string* failure) {
    void* lib = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!lib && failure->empty()) {
        const char* e = ::dlerror();
        *failure = std::string("the ") + what + " cannot be loaded (" + (e ? e : soname) + ")";
    }
    return lib;
}

}  // namespace

// The first call settles the outcome for the whole process: later calls return the same table or
// repeat the same reason, without trying again.
const WaylandCalls* LoadWaylandCalls(std::string* why) {
    static WaylandCalls calls;
    static bool loaded = false;
    static std::string failure;
    if (!loaded) {
        loaded = true;
        // Kept loaded for the life of the process, like the X11 library.
        void* wl = Open("libwayland-client.so.0", "Wayland client library", &failure);
        // A null handle never reaches dlsym, where glibc would take it as RTLD_DEFAULT and search
        // the global scope: failure is set by then, and the loaders below return early.
        void* xkb = wl ? Open("libxkbcommon.so.0", "keyboard map library (xkbcommon)", &failure) : nullptr;
// The generic field parameter lets one lambda fill pointers of differing types. The first missing
// symbol stops all later lookups.
#define LV_LOAD(lib, soname)                                                                   \
    [&](auto& field, const char* name) {                                                        \
        if (!failure.empty()) return;                                                           \
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(::dlsym(lib, name)); \
        if (!field) failure = std::string(soname " has no ") + name;                            \
    }
        auto fromWl = LV_LOAD(wl, "libwayland-client.so.0");
        auto fromXkb = LV_LOAD(xkb, "libxkbcommon.so.0");
#undef LV_LOAD
#define LV_FROM_WL(name) fromWl(calls.name, #name);
#define LV_FROM_XKB(name) fromXkb(calls.name, #name);
        LV_WAYLAND_CALLS(LV_FROM_WL)
        LV_XKB_CALLS(LV_FROM_XKB)
#undef LV_FROM_WL
#undef LV_FROM_XKB
    }
    if (!failure.empty() && why) *why = failure;
    // A partly filled table is never handed out.
    return failure.empty() ? &calls : nullptr;
}

}  // namespace w32
