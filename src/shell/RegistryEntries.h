// The registry stage: the product's per-user settings key and its entry in the machine's list of
// uninstallable programs.
#pragma once
#include "w32/windows.h"

// Writes the text as a REG_SZ value only when the value cannot be read.
void SetRegStringIfAbsent(HKEY key, const char* valueName, const char* text);
// Writes the text as a REG_SZ value, its terminating NUL stored with it.
void SetRegString(HKEY key, const char* valueName, const char* text);
// "ExternalThemes" under HKEY_CURRENT_USER\Software\Corvandel\Lumivane, then the Uninstall entry.
// Never raises and never shows anything.
void WriteRegistryEntries();
