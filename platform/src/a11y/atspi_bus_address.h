// Where the accessibility bus is, asked as the desktop's own toolkits ask, and only when it can be
// there: AT_SPI_BUS_ADDRESS names it outright; otherwise, with a session bus, the bus launcher
// (org.a11y.Bus) is asked for it if it runs and says accessibility is on (org.a11y.Status
// IsEnabled or ScreenReaderEnabled); without a session bus, an X display's root window may carry
// it (AT_SPI_BUS). Nothing is loaded and nothing is started when none of these is there.
#pragma once
#include <memory>
#include <string>

#include "dbus_library.h"

namespace w32::a11y {

class AccessibilityBusWatch;

// The bus's address, or empty with the reason in *why. With `later`, when the session bus is
// there but the launcher does not run or accessibility is off, *later is given a watch that sees
// it turned on afterwards (atspi_bus_watch.h).
std::string FindAccessibilityBus(std::string* why, std::unique_ptr<AccessibilityBusWatch>* later = nullptr);

// Asks the launcher on a connection to the session bus, without starting it: the bus's address
// when it runs and accessibility is on, else empty with the reason in *why.
std::string AskLauncher(const dbus::Api& api, dbus::Connection* c, std::string* why);

}  // namespace w32::a11y
