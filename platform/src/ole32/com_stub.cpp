// Weak stand-ins until COM and the shell land.
#include "w32/objbase.h"
#include "w32/shellapi.h"
__attribute__((weak)) HRESULT WINAPI CoInitialize(LPVOID) { return S_OK; }
__attribute__((weak)) void WINAPI CoUninitialize(void) {}
__attribute__((weak)) HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return nullptr; }
