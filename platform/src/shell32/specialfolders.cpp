// SHGetSpecialFolderLocation: the item-id lists of the machine's special folders. File-system
// folders must exist to be given, as on Windows; the profile fault "no-startup-folder" takes the
// user's Startup folder away.
#include "host/machine.h"
#include "host/paths.h"
#include "host/trace.h"
#include "itemidlist.h"
#include "w32/shlobj.h"

using namespace w32;

namespace {

// The Windows path of a file-system special folder; nullptr when the id names none we know.
const char* FolderPath(int csidl) {
    switch (csidl) {
        case CSIDL_STARTUP: return Machine::StartupDir();
        case CSIDL_PROGRAMS: return Machine::ProgramsDir();
        case CSIDL_DESKTOPDIRECTORY: return Machine::DesktopDir();
        case CSIDL_WINDOWS: return Machine::WindowsDir();
        case CSIDL_SYSTEM: return Machine::SystemDir();
        case CSIDL_PROGRAM_FILES: return Machine::ProgramFilesDir();
        default: return nullptr;
    }
}

HRESULT Locate(int csidl, LPITEMIDLIST* out) {
    if (csidl == CSIDL_DESKTOP) {
        *out = CreateIdList(ShellItemKind::Desktop);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    if (csidl == CSIDL_DRIVES) {
        *out = CreateIdList(ShellItemKind::MyComputer);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    const char* path = FolderPath(csidl);
    if (!path) return E_INVALIDARG;
    if (csidl == CSIDL_STARTUP && Machine::Get().HasFault("no-startup-folder")) return E_FAIL;
    ResolvedPath p = ResolvePath(path);
    if (p.error || !p.exists || !p.isDirectory) return E_FAIL;
    *out = CreateIdList(ShellItemKind::Folder, path);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT WINAPI SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* ppidl) {
    HRESULT hr;
    if (!ppidl) {
        hr = E_INVALIDARG;
    } else {
        *ppidl = nullptr;
        hr = Locate(csidl, ppidl);
    }
    W32_TRACE("SHGetSpecialFolderLocation", (long)hr, static_cast<const void*>(owner), csidl,
              ppidl ? static_cast<const void*>(*ppidl) : nullptr);
    return hr;
}
