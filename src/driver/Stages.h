// The stages that the run sequence calls, each built in its own part of the installer.
#pragma once
#include <cstdint>

#include "w32/windows.h"

class TStream;

// Dialogs
INT_PTR CALLBACK WelcomeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void CenterWindow(HWND window);
// Payload
void ExtractPayload(TStream* payload, uint16_t recordCount);
// System integration
void WriteRegistryEntries();
void CreateProductShortcuts();
