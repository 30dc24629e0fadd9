// CenterWindow: moves a window to the centre of the primary screen; both dialogs use it.
#pragma once
#include "w32/windows.h"

void CenterWindow(HWND window);
