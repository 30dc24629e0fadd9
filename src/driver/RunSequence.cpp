// The run sequence: the welcome dialog, COM, the installation directory, the progress dialog,
// the payload, the folders, the extraction, the registry, the shortcuts, the completion prompt
// and the launch of the product, in this fixed order. It catches nothing: a failure ends the
// run through the run time's error box with exit code 1, and nothing is undone.
#include "RunSequence.h"

#include "AddBackslash.h"
#include "FolderLookups.h"
#include "InstallState.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "payload/Streams.h"
#include "shell/RegistryEntries.h"
#include "shell/Shortcuts.h"
#include "ui/CenterWindow.h"
#include "ui/ProgressDialog.h"
#include "ui/WelcomeDialog.h"

const char kCompletionText[] =
    "Lumivane is succesfully installed.You can found the program into your Startup folder, it will be automatic "
    "run at next logon. Want you run Lumivane immediatelly?";
const char kCompletionCaption[] = "Installation succesfully terminated";

namespace {
const char kLaunchParameters[] = "  /restored";
}  // namespace

void RunInstaller(HINSTANCE instance) {
    TInstallState& s = InstallState;

    if (DialogBoxParamA(instance, "DialogBoxWellcome", nullptr, WelcomeDlgProc, 0) != IDOK) return;

    CoInitialize(nullptr);

    s.ChosenFolder = AddBackslash(s.ChosenFolder);
    s.ChosenFolder += "Corvandel\\Lumivane\\";  // from here on it is InstallDir

    s.ProgressDialog = CreateDialogParamA(instance, "DialogBoxProgress", nullptr, ProgressDlgProc, 0);
    CenterWindow(s.ProgressDialog);
    ShowWindow(s.ProgressDialog, SW_SHOW);
    UpdateWindow(s.ProgressDialog);

    // Owned by the run; a failed run leaves it to the end of the process.
    TResourceStream* payload = new TResourceStream(instance, "InstallationData", RT_RCDATA);
    uint16_t recordCount = ReadWord(payload);
    s.TotalBytes = ReadLong(payload);
    s.DoneBytes = 0;
    s.TargetDir.clear();

    LookupWindowsAndSystemDirs();
    LookupProgramsDir();

    ExtractPayload(payload, recordCount);
    delete payload;

    WriteRegistryEntries();
    CreateProductShortcuts();

    DestroyWindow(s.ProgressDialog);

    if (MessageBoxA(nullptr, kCompletionText, kCompletionCaption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        std::string program = s.InstallDir + "lv.exe";
        ShellExecuteA(nullptr, nullptr, program.c_str(), kLaunchParameters, nullptr, SW_SHOWNORMAL);
    }

    CoUninitialize();
}
