// The registry of a freshly provisioned machine: what a new Windows XP installation holds that
// programs look at, namely the Program Files folders, an Uninstall list and the user's shell folders.
#include <cstdio>
#include <string>

#include "host/machine.h"
#include "registry_store.h"
#include "w32/winreg.h"

namespace w32 {
namespace {

struct ProvisionedValue {
    RegistryHive hive;
    const char* key;
    const char* name;
    DWORD type;
    std::string text;  // stored with its terminating NUL
};

const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kUserShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Keys that exist without values of their own.
const struct {
    RegistryHive hive;
    const char* key;
} kEmptyKeys[] = {
    {RegistryHive::LocalMachine, "Software\\Classes"},
    {RegistryHive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AddressBook"},
    {RegistryHive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
};

// The part of a Windows path after the user's profile folder, as the unexpanded form
// "%USERPROFILE%\..." that User Shell Folders holds.
std::string InProfile(const char* path) {
    return std::string("%USERPROFILE%") + (path + std::string(Machine::ProfileDir()).size());
}

DWORD OpenPath(RegistryStore& s, RegistryHive hive, const std::string& path, int64_t& id) {
    if (DWORD e = s.HiveRoot(hive, id)) return e;
    size_t i = 0;
    while (i < path.size()) {
        size_t slash = path.find('\\', i);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(i, slash - i);
        DWORD e = s.FindSubkey(id, part, id);
        if (e == ERROR_FILE_NOT_FOUND) e = s.AddSubkey(id, part, id);
        if (e) return e;
        i = slash + 1;
    }
    return ERROR_SUCCESS;
}

DWORD Provision(RegistryStore& s) {
    const std::string programFiles = Machine::ProgramFilesDir();
    const std::string startMenu = std::string(Machine::ProfileDir()) + "\\Start Menu";
    const ProvisionedValue values[] = {
        {RegistryHive::LocalMachine, kCurrentVersion, "ProgramFilesDir", REG_SZ, programFiles},
        {RegistryHive::LocalMachine, kCurrentVersion, "CommonFilesDir", REG_SZ, programFiles + "\\Common Files"},
        {RegistryHive::LocalMachine, kCurrentVersion, "ProductId", REG_SZ, "00000-000-0000000-00000"},
        {RegistryHive::CurrentUser, kShellFolders, "Desktop", REG_SZ, Machine::DesktopDir()},
        {RegistryHive::CurrentUser, kShellFolders, "Programs", REG_SZ, Machine::ProgramsDir()},
        {RegistryHive::CurrentUser, kShellFolders, "Start Menu", REG_SZ, startMenu},
        {RegistryHive::CurrentUser, kShellFolders, "Startup", REG_SZ, Machine::StartupDir()},
        {RegistryHive::CurrentUser, kUserShellFolders, "Desktop", REG_EXPAND_SZ, InProfile(Machine::DesktopDir())},
        {RegistryHive::CurrentUser, kUserShellFolders, "Programs", REG_EXPAND_SZ, InProfile(Machine::ProgramsDir())},
        {RegistryHive::CurrentUser, kUserShellFolders, "Start Menu", REG_EXPAND_SZ, InProfile(startMenu.c_str())},
        {RegistryHive::CurrentUser, kUserShellFolders, "Startup", REG_EXPAND_SZ, InProfile(Machine::StartupDir())},
    };
    RegistryTransaction tx(s, true);
    if (DWORD e = tx.Status()) return e;
    int64_t id = 0;
    for (const auto& k : kEmptyKeys)
        if (DWORD e = OpenPath(s, k.hive, k.key, id)) return e;
    for (const auto& v : values) {
        if (DWORD e = OpenPath(s, v.hive, v.key, id)) return e;
        // Like a fresh installation, provisioning fills in what is missing and overwrites nothing.
        DWORD type;
        std::string existing;
        DWORD e = s.GetValue(id, v.name, type, existing);
        if (e == ERROR_FILE_NOT_FOUND) e = s.PutValue(id, v.name, v.type, std::string_view(v.text.c_str(), v.text.size() + 1));
        if (e) return e;
    }
    return tx.Commit();
}

}  // namespace

// Called while the machine is being opened, so it takes the machine it is given and never
// asks for Machine::Get(); the names here are ASCII and need no code page.
bool ProvisionRegistryStore(const Machine& machine) {
    std::unique_ptr<RegistryStore> store;
    DWORD e = RegistryStore::Open(machine.RegistryPath(), store);
    if (!e) e = Provision(*store);
    if (e) std::fprintf(stderr, "w32: cannot provision the registry %s (error %u)\n", machine.RegistryPath().c_str(), unsigned(e));
    return e == ERROR_SUCCESS;
}

}  // namespace w32
