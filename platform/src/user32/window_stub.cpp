// Weak stand-ins until the window system lands.
#include "w32/winuser.h"
// DialogBoxParamA's -1 is not IDOK, so with this definition linked RunInstaller returns before
// COM, the payload or any folder is touched.
__attribute__((weak)) INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
__attribute__((weak)) HWND WINAPI CreateDialogParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return nullptr; }
__attribute__((weak)) BOOL WINAPI ShowWindow(HWND, int) { return FALSE; }
__attribute__((weak)) BOOL WINAPI UpdateWindow(HWND) { return FALSE; }
__attribute__((weak)) BOOL WINAPI DestroyWindow(HWND) { return FALSE; }
