// Waiting for a screen reader that starts after the program: when the session bus is there but
// accessibility is not on, the program keeps its connection to the session bus and listens for
// the accessibility bus launcher (org.a11y.Bus) to appear or to turn accessibility on, as the
// desktop's toolkits do. Nothing is started on the bus meanwhile: the launcher is only asked once
// it runs and has said that something changed.
#pragma once
#include <string>

#include "dbus_library.h"

namespace w32::a11y {

class AccessibilityBusWatch {
public:
    // Asks the session bus, on `c`, for the launcher's signals: done before the launcher is first
    // asked, so that a change made between that question and the watch is not missed.
    static void AskForSignals(const dbus::Api& api, dbus::Connection* c);
    // Takes `c` over (closed with the watch).
    AccessibilityBusWatch(const dbus::Api& api, dbus::Connection* c);
    ~AccessibilityBusWatch();
    AccessibilityBusWatch(const AccessibilityBusWatch&) = delete;
    AccessibilityBusWatch& operator=(const AccessibilityBusWatch&) = delete;

    // The connection's file descriptor, to wait on beside the display's.
    int Fd() const { return fd_; }
    // False once the session bus has gone: nothing more can come.
    bool Connected() const;
    // Reads what the session bus sent, without waiting. The accessibility bus's address when the
    // launcher said something changed and accessibility is now on; empty otherwise.
    std::string TurnedOn();

private:
    // Reads and lets go of everything received; true when the launcher started or changed.
    bool Drain();

    const dbus::Api& api_;
    dbus::Connection* c_;
    int fd_ = -1;
};

}  // namespace w32::a11y
