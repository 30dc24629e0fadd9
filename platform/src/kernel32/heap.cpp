// The process heap: zlib's allocation callbacks take their memory from it.
#include <cstdlib>
#include <cstring>

#include "w32/winbase.h"

HANDLE WINAPI GetProcessHeap(void) { return reinterpret_cast<HANDLE>(0x10000); }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, size_t bytes) {
    void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID mem) {
    std::free(mem);
    return TRUE;
}
