// The Startup folder from the shell, with the progress dialog as the owner window. None of the
// shell's results is tested: when the shell gives no folder, the path buffer is left empty and
// so is StartupDir.
#include "AddBackslash.h"
#include "FolderLookups.h"
#include "InstallState.h"
#include "w32/windows.h"

void LookupStartupDir() {
    TInstallState& s = InstallState;
    SHGetSpecialFolderLocation(s.ProgressDialog, CSIDL_STARTUP, &s.StartupItemList);
    SHGetPathFromIDListA(s.StartupItemList, s.PathBuffer);
    SHGetMalloc(&s.ShellMalloc);
    s.ShellMalloc->Free(s.StartupItemList);
    s.ShellMalloc->Release();
    s.ShellMalloc = nullptr;
    s.StartupItemList = nullptr;
    s.StartupDir = AddBackslash(std::string(s.PathBuffer));
}
