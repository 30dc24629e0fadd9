// Waiting for accessibility to be turned on after the program started (see atspi_bus_watch.h).
#include "atspi_bus_watch.h"

#include <cstring>

#include "atspi_bus_address.h"
#include "dbus_message.h"

namespace w32::a11y {
namespace {

// The launcher taking its name (it was started), and its properties changing (IsEnabled or
// ScreenReaderEnabled set).
const char* const kRules[] = {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.a11y.Bus'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='/org/a11y/bus'",
};

bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

void AccessibilityBusWatch::AskForSignals(const dbus::Api& api, dbus::Connection* c) {
    // Sent without waiting for the answers: the bus takes its messages in order, so the rules
    // hold before any question asked after them is answered.
    for (const char* rule : kRules) {
        dbus::Message* m = api.message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "AddMatch");
        {
            dbus::Writer w(api, m);
            w.Str(rule);
        }
        api.message_set_no_reply(m, 1);
        api.connection_send(c, m, nullptr);
        api.message_unref(m);
    }
    api.connection_flush(c);
}

AccessibilityBusWatch::AccessibilityBusWatch(const dbus::Api& api, dbus::Connection* c) : api_(api), c_(c) {
    int fd = -1;
    if (api_.connection_get_unix_fd(c_, &fd)) fd_ = fd;
}

AccessibilityBusWatch::~AccessibilityBusWatch() {
    api_.connection_close(c_);
    api_.connection_unref(c_);
}

bool AccessibilityBusWatch::Connected() const { return api_.connection_get_is_connected(c_) != 0; }

bool AccessibilityBusWatch::Drain() {
    bool changed = false;
    api_.connection_read_write(c_, 0);
    while (dbus::Message* m = api_.connection_pop_message(c_)) {
        if (api_.message_get_type(m) == dbus::kSignal) {
            const char* member = api_.message_get_member(m);
            if (Is(member, "NameOwnerChanged")) {
                dbus::Reader r(api_, m);
                std::string name = r.Str(), before = r.Str(), after = r.Str();
                changed |= r.Ok() && name == "org.a11y.Bus" && !after.empty();
            } else if (Is(member, "PropertiesChanged") && Is(api_.message_get_path(m), "/org/a11y/bus")) {
                changed = true;
            }
        }
        api_.message_unref(m);
    }
    return changed;
}

std::string AccessibilityBusWatch::TurnedOn() {
    // A signal that came while the launcher was asked waits in the connection's queue, where no
    // wait on the descriptor would see it: the queue is read again after each question.
    while (Drain()) {
        std::string why;
        std::string address = AskLauncher(api_, c_, &why);
        if (!address.empty()) return address;
    }
    return "";
}

}  // namespace w32::a11y
