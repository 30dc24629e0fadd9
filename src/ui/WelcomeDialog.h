// The welcome dialog "DialogBoxWellcome" and the folder browser's callback.
#pragma once
#include "w32/windows.h"

INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int CALLBACK BrowseCallback(HWND browser, UINT notification, LPARAM lParam, LPARAM data);
