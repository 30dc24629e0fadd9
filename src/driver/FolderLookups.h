// Where the installer's folders come from: the registry, the system and the shell.
#pragma once
#include <string>

// The Program Files folder the welcome dialog offers first (no backslash added).
std::string ProgramFilesDefault();
// WindowsDir and SystemDir, in that order, through PathBuffer.
void LookupWindowsAndSystemDirs();
// ProgramsDir from the user's Shell Folders key.
void LookupProgramsDir();
// StartupDir from the shell, with ProgressDialog as the owner window.
void LookupStartupDir();
