// The one instance of InstallState.
#include "InstallState.h"

#include <cstring>

TInstallState InstallState;

// InstallDir and StartupDir need no line here: they are references to ChosenFolder and TargetDir,
// which are cleared.
void ResetInstallState() {
    TInstallState& s = InstallState;
    s.ChosenFolder.clear();
    // Handles and pointers are set to null without being closed or freed, so whoever still owns
    // one must release it first.
    s.RegKey = nullptr;
    std::memset(s.ProgramFilesBuffer, 0, sizeof s.ProgramFilesBuffer);
    s.ProgramFilesBufferSize = 0;
    s.FileSize = s.TotalBytes = s.DoneBytes = 0;
    s.OutputFile = nullptr;
    s.Decompressor = nullptr;
    s.FileName.clear();
    s.NextRecordPos = 0;
    s.TargetDir.clear();
    std::memset(s.PathBuffer, 0, sizeof s.PathBuffer);
    s.PathBufferSize = 0;
    s.WindowsDir.clear();
    s.SystemDir.clear();
    s.ProgramsDir.clear();
    s.StartupItemList = nullptr;
    s.ShellMalloc = nullptr;
    s.UninstallKey = nullptr;
    s.ProgressDialog = nullptr;
}
