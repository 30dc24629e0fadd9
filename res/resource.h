// The ids of the dialogs' controls, shared by setup.rc and the program. Only #define NAME number
// lines and #pragma once: the resource compiler reads this file too.
#pragma once

// DialogBoxWellcome
#define IDC_FOLDER_LABEL    1001  // "&Program Files Path:"
#define IDC_FOLDER_FIELD    1002  // the folder field
#define IDC_BROWSE_BUTTON   1003  // "&Browse"

// DialogBoxProgress
#define IDC_STATUS_TEXT     2001  // status line 1: "Copying the file"
#define IDC_FILE_NAME_TEXT  2002  // status line 2: the name of the file at hand
#define IDC_PROGRESS_BAR    2003  // the bar, 0 to 100
