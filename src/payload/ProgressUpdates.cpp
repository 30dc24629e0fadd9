// ShowCurrentFile and SetProgressPercent on InstallState.ProgressDialog.
#include "ProgressUpdates.h"

#include "driver/InstallState.h"
#include "w32/commctrl.h"
#include "w32/windows.h"

namespace {
const int kStatusText = 2001;
const int kFileNameText = 2002;
const int kProgressBar = 2003;
}  // namespace

void ShowCurrentFile(const std::string& name) {
    SetDlgItemTextA(InstallState.ProgressDialog, kStatusText, "Copying the file");
    SetDlgItemTextA(InstallState.ProgressDialog, kFileNameText, name.c_str());
}

void SetProgressPercent(int32_t percent) {
    SendDlgItemMessageA(InstallState.ProgressDialog, kProgressBar, PBM_SETPOS, WPARAM(percent), 0);
}
