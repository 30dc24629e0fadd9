// The D-Bus client library (libdbus-1.so.3), loaded at run time only when an accessibility bus is
// there: the program needs nothing of it otherwise and still runs where it is absent. Every entry
// point we call is one pointer in one table; the few types are declared here from the library's
// public interface (opaque handles, and the two structures callers keep on their stack).
#pragma once
#include <cstdint>

namespace w32::dbus {

struct Connection;
struct Message;
using Bool = uint32_t;

// Iterators and errors live on the caller's stack; these are at least the library's sizes.
struct Iter {
    alignas(8) unsigned char bytes[128];
};
struct Error {
    const char* name;
    const char* message;
    unsigned int flags;
    void* padding;
};

enum MessageType { kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };
enum BusType { kSessionBus = 0 };

struct Api {
    void (*error_init)(Error*);
    void (*error_free)(Error*);
    Bool (*error_is_set)(const Error*);

    Connection* (*connection_open_private)(const char* address, Error*);
    Bool (*bus_register)(Connection*, Error*);
    const char* (*bus_get_unique_name)(Connection*);
    void (*connection_set_exit_on_disconnect)(Connection*, Bool);
    void (*connection_close)(Connection*);
    void (*connection_unref)(Connection*);
    Bool (*connection_get_is_connected)(Connection*);
    Bool (*connection_send)(Connection*, Message*, uint32_t* serial);
    void (*connection_flush)(Connection*);
    Bool (*connection_read_write)(Connection*, int timeoutMs);
    Message* (*connection_pop_message)(Connection*);
    Bool (*connection_get_unix_fd)(Connection*, int* fd);
    Message* (*connection_send_with_reply_and_block)(Connection*, Message*, int timeoutMs, Error*);

    Message* (*message_new_method_call)(const char* dest, const char* path, const char* iface, const char* method);
    Message* (*message_new_method_return)(Message* call);
    Message* (*message_new_error)(Message* call, const char* name, const char* text);
    Message* (*message_new_signal)(const char* path, const char* iface, const char* name);
    void (*message_unref)(Message*);
    int (*message_get_type)(Message*);
    const char* (*message_get_path)(Message*);
    const char* (*message_get_interface)(Message*);
    const char* (*message_get_member)(Message*);
    const char* (*message_get_signature)(Message*);
    const char* (*message_get_sender)(Message*);
    uint32_t (*message_get_reply_serial)(Message*);
    void (*message_set_no_reply)(Message*, Bool);

    Bool (*message_iter_init)(Message*, Iter*);
    void (*message_iter_init_append)(Message*, Iter*);
    int (*message_iter_get_arg_type)(Iter*);
    void (*message_iter_get_basic)(Iter*, void* value);
    Bool (*message_iter_next)(Iter*);
    void (*message_iter_recurse)(Iter*, Iter* sub);
    Bool (*message_iter_append_basic)(Iter*, int type, const void* value);
    Bool (*message_iter_open_container)(Iter*, int type, const char* signature, Iter* sub);
    Bool (*message_iter_close_container)(Iter*, Iter* sub);
};

// The table, loading the library on first use; null when it cannot be loaded (the reason in *why).
const Api* Load(const char** why);

}  // namespace w32::dbus
