// Where the accessibility bus is, asked as the desktop's own toolkits ask, and only when it can be
// there: AT_SPI_BUS_ADDRESS names it outright; otherwise, with a session bus, the bus launcher
// (org.a11y.Bus) is asked for it if it runs and says accessibility is on (org.a11y.Status
// IsEnabled or ScreenReaderEnabled); without a session bus, an X display's root window may carry
// it (AT_SPI_BUS). Nothing is loaded and nothing is started when none of these is there.
#pragma once
#include <string>

namespace w32::a11y {

// The bus's address, or empty with the reason in *why.
std::string FindAccessibilityBus(std::string* why);

}  // namespace w32::a11y
