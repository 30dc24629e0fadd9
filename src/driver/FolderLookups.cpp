// The registry and system lookups of the installer's folders. None reports a failure: each
// falls back to a fixed value, leaves its field empty, or takes what the platform gave.
#include "FolderLookups.h"

#include "AddBackslash.h"
#include "InstallState.h"
#include "w32/windows.h"

namespace {
const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
}

std::string ProgramFilesDefault() {
    TInstallState& s = InstallState;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, s.CurrentVersionKey.c_str(), 0, KEY_QUERY_VALUE, &s.RegKey) != ERROR_SUCCESS)
        return s.DefaultProgramFiles;
    std::string result;
    s.ProgramFilesBufferSize = 260;
    if (RegQueryValueExA(s.RegKey, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(s.ProgramFilesBuffer),
                         &s.ProgramFilesBufferSize) == ERROR_SUCCESS) {
        // A value stored without its NUL must not run on into older bytes of the buffer.
        s.ProgramFilesBuffer[s.ProgramFilesBufferSize] = '\0';
        result = std::string(s.ProgramFilesBuffer);  // up to the first NUL
    } else {
        result = s.DefaultProgramFiles;
    }
    RegCloseKey(s.RegKey);
    return result;
}

void LookupWindowsAndSystemDirs() {
    TInstallState& s = InstallState;
    GetWindowsDirectoryA(s.PathBuffer, 260);
    s.WindowsDir = AddBackslash(std::string(s.PathBuffer));
    GetSystemDirectoryA(s.PathBuffer, 260);
    s.SystemDir = AddBackslash(std::string(s.PathBuffer));
}

void LookupProgramsDir() {
    TInstallState& s = InstallState;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_QUERY_VALUE, &s.RegKey) != ERROR_SUCCESS) return;
    s.PathBufferSize = 260;
    if (RegQueryValueExA(s.RegKey, "Programs", nullptr, nullptr, reinterpret_cast<BYTE*>(s.PathBuffer),
                         &s.PathBufferSize) == ERROR_SUCCESS) {
        s.PathBuffer[s.PathBufferSize] = '\0';
        s.ProgramsDir = AddBackslash(std::string(s.PathBuffer));
    } else {
        s.ProgramsDir.clear();
    }
    RegCloseKey(s.RegKey);
}
