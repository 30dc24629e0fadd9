// A text property of an X display's root window, read through the table of Xlib calls: for
// whoever needs one without a window of its own (the accessibility bridge finds its bus there).
#pragma once
#include <string>

namespace w32 {

// The property `name` (of type STRING) of the root window of `display`; empty when there is no
// libX11, no such display or no such property.
std::string RootWindowText(const char* display, const char* name);

}  // namespace w32
