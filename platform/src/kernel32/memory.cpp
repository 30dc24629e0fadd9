// Virtual memory functions: VirtualUnlock, which a reader of a large mapped resource calls to
// give back the pages it has read, so that its resident memory stays flat whatever the size.
#include "kernel32/module.h"
#include "w32/winbase.h"

BOOL WINAPI VirtualUnlock(LPVOID address, size_t size) {
    // Pages are never locked on this platform: as on Windows for unlocked pages, the call takes
    // them out of the working set and reports ERROR_NOT_LOCKED. Only pages of a module's mapping
    // can be dropped without losing their bytes (the file holds them); other memory stays.
    w32::ReleaseModulePages(address, size);
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
}
