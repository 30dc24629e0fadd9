// InstallState: the installer's module-level state, shared by the stages of one run in turn.
#pragma once
#include <cstdint>
#include <string>

#include "w32/windows.h"

class TFileStream;
class TDecompressionStream;
struct IMalloc;
typedef struct _ITEMIDLIST ITEMIDLIST;

struct TInstallState {
    TInstallState() = default;
    TInstallState(const TInstallState&) = delete;
    TInstallState& operator=(const TInstallState&) = delete;

    const std::string CurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
    const std::string DefaultProgramFiles = "C:\\Program Files";

    // The welcome dialog leaves the user's folder here; the run turns it into InstallDir in place.
    std::string ChosenFolder;
    std::string& InstallDir = ChosenFolder;

    HKEY RegKey = nullptr;
    char ProgramFilesBuffer[261] = {};
    DWORD ProgramFilesBufferSize = 0;

    int32_t FileSize = 0;
    int32_t TotalBytes = 0;
    int32_t DoneBytes = 0;
    TFileStream* OutputFile = nullptr;
    TDecompressionStream* Decompressor = nullptr;
    std::string FileName;
    int32_t NextRecordPos = 0;

    // The folder of the next file records during the extraction; the Startup folder afterwards.
    std::string TargetDir;
    std::string& StartupDir = TargetDir;

    char PathBuffer[261] = {};
    DWORD PathBufferSize = 0;
    std::string WindowsDir;
    std::string SystemDir;
    std::string ProgramsDir;
    ITEMIDLIST* StartupItemList = nullptr;
    IMalloc* ShellMalloc = nullptr;
    HKEY UninstallKey = nullptr;
    HWND ProgressDialog = nullptr;
};

extern TInstallState InstallState;

// Puts every field back to its value at process start (for tests that run stages repeatedly).
void ResetInstallState();
