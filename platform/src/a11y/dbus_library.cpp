// Loads libdbus-1.so.3 with dlopen and fills the table of its entry points (see dbus_library.h).
#include "dbus_library.h"

#include <dlfcn.h>

namespace w32::dbus {
namespace {

// Opens the D-Bus library on first demand and gives callers one shared table of function pointers.
// Load makes a single attempt and remembers its outcome, so later calls return the same table or
// the same reason. Fill looks up the names through Bind, and one missing name rejects the library
// as a whole, so callers need not test single pointers.
template <class F>
bool Bind(void* lib, F& slot, const char* name) {
    // dlsym knows nothing of types: the cast takes the signature from the slot, so the
    // declarations in Api must match the library's.
    slot = reinterpret_cast<F>(::dlsym(lib, name));
    return slot != nullptr;
}

bool Fill(void* lib, Api& a) {
    bool ok = true;
// The field name supplies the symbol: error_init becomes "dbus_error_init". A field added to Api
// needs its own line below, or it stays null while Load still reports success.
#define W32_DBUS_BIND(field) ok = Bind(lib, a.field, "dbus_" #field) && ok
    W32_DBUS_BIND(error_init);
    W32_DBUS_BIND(error_free);
    W32_DBUS_BIND(error_is_set);
    W32_DBUS_BIND(connection_open_private);
    W32_DBUS_BIND(bus_register);
    W32_DBUS_BIND(bus_get_unique_name);
    W32_DBUS_BIND(connection_set_exit_on_disconnect);
    W32_DBUS_BIND(connection_close);
    W32_DBUS_BIND(connection_unref);
    W32_DBUS_BIND(connection_get_is_connected);
    W32_DBUS_BIND(connection_send);
    W32_DBUS_BIND(connection_flush);
    W32_DBUS_BIND(connection_read_write);
    W32_DBUS_BIND(connection_pop_message);
    W32_DBUS_BIND(connection_get_unix_fd);
    W32_DBUS_BIND(connection_send_with_reply_and_block);
    W32_DBUS_BIND(message_new_method_call);
    W32_DBUS_BIND(message_new_method_return);
    W32_DBUS_BIND(message_new_error);
    W32_DBUS_BIND(message_new_signal);
    W32_DBUS_BIND(message_unref);
    W32_DBUS_BIND(message_get_type);
    W32_DBUS_BIND(message_get_path);
    W32_DBUS_BIND(message_get_interface);
    W32_DBUS_BIND(message_get_member);
    W32_DBUS_BIND(message_get_signature);
    W32_DBUS_BIND(message_get_sender);
    W32_DBUS_BIND(message_get_reply_serial);
    W32_DBUS_BIND(message_set_no_reply);
    W32_DBUS_BIND(message_iter_init);
    W32_DBUS_BIND(message_iter_init_append);
    W32_DBUS_BIND(message_iter_get_arg_type);
    W32_DBUS_BIND(message_iter_get_basic);
    W32_DBUS_BIND(message_iter_next);
    W32_DBUS_BIND(message_iter_recurse);
    W32_DBUS_BIND(message_iter_append_basic);
    W32_DBUS_BIND(message_iter_open_container);
    W32_DBUS_BIND(message_iter_close_container);
#undef W32_DBUS_BIND
    return ok;
}

}  // namespace

const Api* Load(const char** why) {
    static Api api;
    static int state = 0;  // 0 not tried, 1 loaded, -1 unavailable
    static const char* reason = nullptr;
    if (state == 0) {
        // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps
        // the library's names out of other libraries' lookups.
        void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            state = -1;
            reason = "the D-Bus library (libdbus-1.so.3) is not installed";
        } else if (!Fill(lib, api)) {
            state = -1;
            reason = "the D-Bus library (libdbus-1.so.3) lacks entry points it should have";
        } else {
            // The library is not closed afterwards, because the table's pointers lead into it.
            state = 1;
        }
    }
    // A failure is final for the process: installing the library later has no effect until a
    // restart.
    if (state < 0) {
        if (why) *why = reason;
        return nullptr;
    }
    return &api;
}

}  // namespace w32::dbus
