// ShowCurrentFile and SetProgressPercent on InstallState.ProgressDialog.
#include "ProgressUpdates.h"

#include "driver/InstallState.h"
#include "resource.h"
#include "w32/commctrl.h"
#include "w32/windows.h"

// No result is tested, so a failed update does not stop the extraction.
void ShowCurrentFile(const std::string& name) {
    SetDlgItemTextA(InstallState.ProgressDialog, IDC_STATUS_TEXT, "Copying the file");
    SetDlgItemTextA(InstallState.ProgressDialog, IDC_FILE_NAME_TEXT, name.c_str());
}

// ExtractFileRecord passes DoneBytes * 100 / TotalBytes, rounded down: 512 of 2048 bytes gives 25.
void SetProgressPercent(int32_t percent) {
    SendDlgItemMessageA(InstallState.ProgressDialog, IDC_PROGRESS_BAR, PBM_SETPOS, WPARAM(percent), 0);
}
