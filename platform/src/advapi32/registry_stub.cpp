// Placeholder until the registry store lands.
#include "host/machine.h"
#include "w32/winreg.h"
namespace w32 { void ProvisionRegistryStore(const Machine&) {} }
// This and the query below answer "not found" whatever they are asked, and leave the caller's
// output pointers unwritten.
LSTATUS WINAPI RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) { return ERROR_FILE_NOT_FOUND; }
LSTATUS WINAPI RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD) { return ERROR_FILE_NOT_FOUND; }
LSTATUS WINAPI RegCloseKey(HKEY) { return ERROR_SUCCESS; }
