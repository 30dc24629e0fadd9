// The emulated machine: a host folder that holds the drives, the registry and the profile.
// Chosen by W32_MACHINE (default: a folder in the user's XDG data home) and provisioned on
// first use like a freshly installed Windows XP machine. A machine folder that is not the
// user's own, or a profile that names a code page the platform cannot convert, ends the
// process with one line on standard error and exit code 1 when the machine is opened.
#pragma once
#include <string>
#include <vector>

namespace w32 {

struct Drive {
    char letter;           // upper case
    std::string hostRoot;  // absolute host folder, no trailing slash
};

class Machine {
public:
    // The machine of this process, opened (and provisioned) on first use.
    static Machine& Get();
    // Forget the open machine so that the next Get() reads W32_MACHINE again; runs every reset
    // hook (caches of paths, registry connections, handles). For tests that switch machines.
    static void Reset();
    static void AddResetHook(void (*hook)());

    const std::string& Root() const { return root_; }
    std::string RegistryPath() const { return root_ + "/registry.db"; }
    unsigned CodePage() const { return codePage_; }
    bool LimitedUser() const { return limitedUser_; }
    const std::vector<Drive>& Drives() const { return drives_; }
    const Drive* FindDrive(char letter) const;

    // Named faults from the profile ("fault = NAME [ARGUMENT]").
    bool HasFault(const std::string& name) const;
    std::string FaultArgument(const std::string& name) const;

    // Folders of a fresh machine, as Windows paths (ANSI, no trailing backslash).
    static const char* WindowsDir() { return "C:\\WINDOWS"; }
    static const char* SystemDir() { return "C:\\WINDOWS\\system32"; }
    static const char* ProgramFilesDir() { return "C:\\Program Files"; }
    static const char* ProfileDir() { return "C:\\Documents and Settings\\User"; }
    static const char* DesktopDir() { return "C:\\Documents and Settings\\User\\Desktop"; }
    static const char* ProgramsDir() { return "C:\\Documents and Settings\\User\\Start Menu\\Programs"; }
    static const char* StartupDir() { return "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup"; }

private:
    Machine();
    void ReadProfile();
    void Provision();

    std::string root_;
    unsigned codePage_ = 1252;
    bool limitedUser_ = false;
    std::vector<Drive> drives_;
    std::vector<std::pair<std::string, std::string>> faults_;
};

// Fills in the registry of a fresh machine (implemented by the registry store); false, with a
// line on standard error, when it could not be done.
bool ProvisionRegistryStore(const Machine& machine);

}  // namespace w32
