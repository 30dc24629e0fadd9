// Placeholder until the resource loader lands.
#include "w32/winbase.h"
// Answers the module and resource calls with fixed values: a lookup finds nothing and sets
// ERROR_RESOURCE_TYPE_NOT_FOUND, loading and locking give null, and freeing succeeds.
HMODULE WINAPI GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(0x400000); }
HRSRC WINAPI FindResourceA(HMODULE, LPCSTR, LPCSTR) { SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND); return nullptr; }
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC) { return nullptr; }
DWORD WINAPI SizeofResource(HMODULE, HRSRC) { return 0; }
LPVOID WINAPI LockResource(HGLOBAL) { return nullptr; }
BOOL WINAPI FreeResource(HGLOBAL) { return TRUE; }
