// Placeholder until the window system lands: dialog item calls on a missing dialog do nothing.
#include "host/trace.h"
#include "w32/winuser.h"
BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
    W32_TRACE("SetDlgItemTextA", FALSE, static_cast<const void*>(dlg), id, text);
    return FALSE;
}
LRESULT WINAPI SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    W32_TRACE("SendDlgItemMessageA", 0, static_cast<const void*>(dlg), id, msg, (unsigned long long)wp, (long long)lp);
    return 0;
}
