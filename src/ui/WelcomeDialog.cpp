// The welcome dialog: offers the default Program Files folder, leaves the field's text in
// ChosenFolder on Ok and on Cancel, and opens the shell's folder browser on Browse. The browser's
// callback starts it on the folder typed and shows in its status line where the product would go.
#include "WelcomeDialog.h"

#include <cstring>

#include "CenterWindow.h"
#include "driver/AddBackslash.h"
#include "driver/FolderLookups.h"
#include "driver/InstallState.h"
#include "resource.h"

namespace {

const char kBrowseTitle[] = "Please select destination directory";
const char kProductFolders[] = "Corvandel\\Lumivane";

// The working buffers: 260 characters and a terminator for the field and a browsed path, 325 for
// the browser's status line.
char FolderBuffer[261];
char StatusBuffer[325];

void ReadFolderField(HWND dialog) {
    GetDlgItemTextA(dialog, IDC_FOLDER_FIELD, FolderBuffer, 260);
    InstallState.ChosenFolder = std::string(FolderBuffer);
}

void Browse(HWND dialog) {
    ReadFolderField(dialog);
    BROWSEINFOA request;
    std::memset(&request, 0, sizeof request);
    request.hwndOwner = dialog;
    request.pidlRoot = nullptr;
    request.pszDisplayName = nullptr;
    request.lpszTitle = kBrowseTitle;
    request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    request.lpfn = BrowseCallback;
    request.lParam = 0;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
    if (chosen == nullptr) return;
    SHGetPathFromIDListA(chosen, FolderBuffer);
    InstallState.ChosenFolder = std::string(FolderBuffer);
    SetDlgItemTextA(dialog, IDC_FOLDER_FIELD, InstallState.ChosenFolder.c_str());
    IMalloc* shellMalloc = nullptr;
    SHGetMalloc(&shellMalloc);
    if (shellMalloc != nullptr) {
        shellMalloc->Free(chosen);
        shellMalloc->Release();
    }
}

}  // namespace

INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CenterWindow(dialog);
            InstallState.ChosenFolder = ProgramFilesDefault();
            SetDlgItemTextA(dialog, IDC_FOLDER_FIELD, InstallState.ChosenFolder.c_str());
            return -1;
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                ReadFolderField(dialog);
                EndDialog(dialog, INT_PTR(wParam));
            } else if (wParam == WPARAM(IDC_BROWSE_BUTTON)) {
                Browse(dialog);
            }
            return -1;
        default:
            return FALSE;
    }
}

int CALLBACK BrowseCallback(HWND browser, UINT notification, LPARAM lParam, LPARAM) {
    if (notification == BFFM_INITIALIZED) {
        SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(InstallState.ChosenFolder.c_str()));
    } else if (notification == BFFM_SELCHANGED) {
        StatusBuffer[0] = '\0';
        SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), StatusBuffer);
        // The last character, not the last byte: a double-byte character may end in 0x5C.
        size_t last = LastCharacterOffset(StatusBuffer);
        if (last != std::string::npos && StatusBuffer[last] != '\\') std::strcat(StatusBuffer, "\\");
        std::strcat(StatusBuffer, kProductFolders);
        SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(StatusBuffer));
    }
    return 0;
}
