// Centres a window on the primary screen: half of what the screen has beyond the window's outer
// size, in signed 32-bit arithmetic truncated toward zero, so a window wider than the screen
// starts left of it (3 pixels too wide gives -1).
#include "CenterWindow.h"

#include <cstdint>

void CenterWindow(HWND window) {
    int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // GetWindowRect leaves the rectangle untouched when there is no such window (the progress
    // dialog that could not be made): it then counts as empty, and SetWindowPos does nothing.
    RECT rect = {0, 0, 0, 0};
    GetWindowRect(window, &rect);
    int32_t width = rect.right - rect.left;
    int32_t height = rect.bottom - rect.top;
    int32_t x = (screenWidth - width) / 2;
    int32_t y = (screenHeight - height) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}
