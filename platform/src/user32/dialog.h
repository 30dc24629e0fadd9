// Making dialogs: from a parsed template (the templates of a module, and the message box and
// folder browser that the platform builds in code), and running one modally.
#pragma once
#include "dialog_template.h"
#include "window.h"

namespace w32 {

// Creates the dialog and its controls, sends WM_INITDIALOG and sets the first focus. Null when a
// class is missing (the last error says so). The dialog stays hidden unless its style says visible.
Window* CreateDialogWindow(HINSTANCE inst, const DialogTemplate& t, Window* owner, DLGPROC proc, LPARAM init, bool modal);
// Shows the dialog, disables its owner, runs the modal loop until EndDialog, destroys the dialog and
// answers the EndDialog value.
INT_PTR RunModalDialog(Window* dlg);

}  // namespace w32
