// Finding the accessibility bus (see atspi_bus_address.h).
#include "atspi_bus_address.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "atspi_bus_watch.h"
#include "dbus_library.h"
#include "dbus_message.h"
#include "frontend/x11_root_property.h"

namespace w32::a11y {
namespace {

// Works out the address of the accessibility bus, or gives an empty string and a reason. The
// sources are tried from cheap to costly: an environment variable, then the display's root window
// if there is no session bus, otherwise questions to the launcher over a private session bus
// connection. AskLauncher checks that the launcher runs and that accessibility is on before it
// requests the address. The private connection is closed here or, when no address came and the
// caller wants one later, handed to a watch.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty AT_SPI_BUS_ADDRESS does not end the
    // search.
    return v && *v ? v : nullptr;
}

// The session bus's address without guessing: the environment's, or the user's bus socket.
std::string SessionBusAddress() {
    if (const char* a = Env("DBUS_SESSION_BUS_ADDRESS")) return a;
    if (const char* run = Env("XDG_RUNTIME_DIR")) {
        std::string path = std::string(run) + "/bus";
        struct stat st;
        // Only a socket will do, not a plain file or directory of that name. With
        // XDG_RUNTIME_DIR=/run/user/1000 the result is unix:path=/run/user/1000/bus.
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return "";
}

// The AT_SPI_BUS property of the X display's root window (through Xlib loaded for the purpose
// when the front end is on Wayland or in the terminal).
std::string RootWindowBusAddress() { return RootWindowText(Env("DISPLAY"), "AT_SPI_BUS"); }

// One call on the session bus with a timeout; null when it failed.
dbus::Message* Call(const dbus::Api& api, dbus::Connection* c, dbus::Message* m, int timeoutMs) {
    dbus::Error e;
    api.error_init(&e);
    dbus::Message* reply = api.connection_send_with_reply_and_block(c, m, timeoutMs, &e);
    // The request is released whether or not the call worked, so callers must not touch `m` again;
    // a non-null reply is theirs to release.
    api.message_unref(m);
    if (api.error_is_set(&e)) api.error_free(&e);
    return reply;
}

// A timeout or an error reply reads as false, the same as a flag that is off.
bool StatusFlag(const dbus::Api& api, dbus::Connection* c, const char* property) {
    dbus::Message* m = api.message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
    {
        dbus::Writer w(api, m);
        w.Str("org.a11y.Status");
        w.Str(property);
    }
    dbus::Message* reply = Call(api, c, m, 1000);
    if (!reply) return false;
    dbus::Reader r(api, reply);
    bool on = r.VariantNumber() != 0 && r.Ok();
    api.message_unref(reply);
    return on;
}

}  // namespace

// Each question blocks. With the timeouts of 1000 ms for the name, 1000 ms for each of the two
// flags and 3000 ms for the address, a silent bus can hold the caller for about six seconds. `why`
// is written without a null check.
std::string AskLauncher(const dbus::Api& api, dbus::Connection* c, std::string* why) {
    std::string address;
    // Asking the launcher's name directly would start it: first see whether it runs at all.
    dbus::Message* m = api.message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "NameHasOwner");
    {
        dbus::Writer w(api, m);
        w.Str("org.a11y.Bus");
    }
    bool running = false;
    if (dbus::Message* reply = Call(api, c, m, 1000)) {
        dbus::Reader r(api, reply);
        running = r.Bool() && r.Ok();
        api.message_unref(reply);
    }
    if (!running) {
        *why = "no accessibility bus runs on the session bus";
    } else if (!StatusFlag(api, c, "IsEnabled") && !StatusFlag(api, c, "ScreenReaderEnabled")) {
        *why = "accessibility is not enabled (org.a11y.Status)";
    } else {
        m = api.message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        if (dbus::Message* reply = Call(api, c, m, 3000)) {
            dbus::Reader r(api, reply);
            address = r.Str();
            api.message_unref(reply);
        }
        if (address.empty()) *why = "the accessibility bus launcher gave no address";
    }
    return address;
}

std::string FindAccessibilityBus(std::string* why, std::unique_ptr<AccessibilityBusWatch>* later) {
    if (const char* a = Env("AT_SPI_BUS_ADDRESS")) return a;
    std::string session = SessionBusAddress();
    if (session.empty()) {
        std::string root = RootWindowBusAddress();
        if (root.empty()) *why = "no session bus and no accessibility bus on the display";
        return root;
    }
    const char* loadWhy = nullptr;
    const dbus::Api* api = dbus::Load(&loadWhy);
    if (!api) {
        *why = loadWhy;
        return "";
    }
    dbus::Error e;
    api->error_init(&e);
    // A private connection is not shared with other users of the library, so whoever owns it must
    // both close it and drop its reference.
    dbus::Connection* c = api->connection_open_private(session.c_str(), &e);
    if (!c || !api->bus_register(c, &e)) {
        if (api->error_is_set(&e)) api->error_free(&e);
        if (c) {
            api->connection_close(c);
            api->connection_unref(c);
        }
        *why = "the session bus cannot be reached";
        return "";
    }
    // With this flag on, libdbus would end the whole process when the session bus goes away.
    api->connection_set_exit_on_disconnect(c, 0);
    if (later) AccessibilityBusWatch::AskForSignals(*api, c);
    std::string address = AskLauncher(*api, c, why);
    if (address.empty() && later) {
        // The watch now owns `c` and closes it in its destructor, so this path must return before
        // the close below.
        later->reset(new AccessibilityBusWatch(*api, c));
        return address;
    }
    api->connection_close(c);
    api->connection_unref(c);
    return address;
}

}  // namespace w32::a11y
