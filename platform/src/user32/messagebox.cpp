// Message boxes. Until the window system draws them, a box is written to standard error and
// answered with its default button.
#include <cstdio>

#include "host/trace.h"
#include "w32/winuser.h"

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::fprintf(stderr, "[%s]\n%s\n", caption ? caption : "Error", text ? text : "");
    int answer = (type & 0xF) == MB_YESNO ? IDYES : IDOK;
    W32_TRACE("MessageBoxA", answer, static_cast<const void*>(owner), text, caption, type);
    return answer;
}

BOOL WINAPI MessageBeep(UINT type) {
    W32_TRACE("MessageBeep", TRUE, type);
    return TRUE;
}
