// The registry stage. Every failure is silent: a key that cannot be opened is skipped, a value
// that cannot be written is left, and the run goes on to the shortcuts. A key is closed only on
// the path on which it was opened.
#include "RegistryEntries.h"

#include <cstring>
#include <string>

#include "driver/InstallState.h"

namespace {
const char kProductKey[] = "Software\\Corvandel\\Lumivane";
const char kUninstallListKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kProductName[] = "Lumivane";
constexpr REGSAM kReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE
}  // namespace

void SetRegStringIfAbsent(HKEY key, const char* valueName, const char* text) {
    BYTE probe[260];
    DWORD size = sizeof probe;
    LSTATUS status = RegQueryValueExA(key, valueName, nullptr, nullptr, probe, &size);
    // A value too long for the probe is there all the same: a user's value is never replaced.
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) return;
    SetRegString(key, valueName, text);
}

void SetRegString(HKEY key, const char* valueName, const char* text) {
    RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
}

void WriteRegistryEntries() {
    TInstallState& s = InstallState;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite, nullptr,
                        &s.RegKey, nullptr) == ERROR_SUCCESS) {
        SetRegStringIfAbsent(s.RegKey, "ExternalThemes", "Quadrelle.lvt");
        RegCloseKey(s.RegKey);
    }

    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallListKey, 0, KEY_WRITE, &s.RegKey) != ERROR_SUCCESS) return;
    if (RegCreateKeyExA(s.RegKey, kProductName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &s.UninstallKey, nullptr) == ERROR_SUCCESS) {
        const std::string uninstaller = s.WindowsDir + "lvuninst.exe";
        SetRegString(s.UninstallKey, "DisplayName", kProductName);
        SetRegString(s.UninstallKey, "UninstallString", uninstaller.c_str());
        SetRegString(s.UninstallKey, "InstallationDirectory", s.InstallDir.c_str());
        RegCloseKey(s.UninstallKey);
    }
    RegCloseKey(s.RegKey);
}
