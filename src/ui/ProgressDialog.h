// The progress dialog "DialogBoxProgress": its procedure leaves every message to the dialog manager.
#pragma once
#include "w32/windows.h"

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
