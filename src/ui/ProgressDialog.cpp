// The progress dialog's procedure. The dialog takes no input while the installation runs and its
// Cancel button stops nothing: every message, WM_INITDIALOG and WM_COMMAND included, is left to
// the dialog manager.
#include "ProgressDialog.h"

INT_PTR CALLBACK ProgressDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
