// Weak stand-ins for stages still being built, so the program links meanwhile; the real
// definitions replace them.
#include "Stages.h"
#include "rtl/sysutils.h"

__attribute__((weak)) INT_PTR CALLBACK WelcomeDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
__attribute__((weak)) INT_PTR CALLBACK ProgressDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
__attribute__((weak)) void CenterWindow(HWND) {}
__attribute__((weak)) void WriteRegistryEntries() {}
__attribute__((weak)) void CreateProductShortcuts() {}
__attribute__((weak)) void LookupStartupDir() {}
