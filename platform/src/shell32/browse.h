// Private messages of the folder browser, for the script front end: choose a folder by its path
// or a tree item by its name (lParam: an ANSI string). Both answer TRUE when the item was found.
#pragma once
#include "w32/winuser.h"

namespace w32 {

constexpr UINT kBrowserSelectPath = WM_USER + 0x300;
constexpr UINT kBrowserSelectItem = WM_USER + 0x301;
// The tree tells the browser that its selection changed (the notification code of a WM_COMMAND).
constexpr WORD kTreeSelectionChanged = 0x7001;

}  // namespace w32
