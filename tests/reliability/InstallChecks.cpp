// What the reliability trials look at after a run of build/setup.
#include "InstallChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "host/machine.h"

namespace lvtest {

// The host folder of a Windows folder on any of the machine's drives (ASCII paths).
static std::string HostOf(const TestMachine& m, const std::string& windowsPath) {
    // The drive is looked up by the path's first character alone, so the path must begin with its
    // drive letter; a letter without a drive falls back to the machine's own mapping.
    const w32::Drive* drive = w32::Machine::Get().FindDrive(windowsPath[0]);
    if (!drive) return m.Host(windowsPath);
    std::string p = drive->hostRoot;
    for (size_t i = 2; i < windowsPath.size(); ++i) p.push_back(windowsPath[i] == '\\' ? '/' : windowsPath[i]);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Only the first two kinds follow installDir; system and windows stay on C: wherever the install
// goes. Any unrecognised kind ends up in the windows folder.
std::string HostFolderOf(const TestMachine& m, const std::string& kind, const std::string& installDir) {
    if (kind == "install") return HostOf(m, installDir);
    if (kind == "bitmaps") return HostOf(m, installDir) + "/bitmaps";
    if (kind == "system") return m.Host("C:\\WINDOWS\\system32");
    return m.Host("C:\\WINDOWS");
}

std::string HostPathOf(const TestMachine& m, const PayloadFile& f, const std::string& installDir) {
    return HostFolderOf(m, f.folder, installDir) + "/" + f.name;
}

int64_t ShippedSize(const PayloadFile& f) { return int64_t(ContentOf(f.name).size()); }

int64_t ShippedTotal() {
    int64_t total = 0;
    for (const auto& f : kShippedFiles) total += ShippedSize(f);
    return total;
}

std::vector<std::string> DamagedFiles(const TestMachine& m, const std::string& installDir) {
    std::vector<std::string> damaged;
    for (const auto& f : kShippedFiles) {
        std::string path = HostPathOf(m, f, installDir);
        // An absent file is not damage: a killed run may leave files out, and MissingFiles reports
        // those separately.
        if (FileExists(path) && ReadFile(path) != ContentOf(f.name)) damaged.push_back(f.name);
    }
    return damaged;
}

std::vector<std::string> MissingFiles(const TestMachine& m, const std::string& installDir) {
    std::vector<std::string> missing;
    for (const auto& f : kShippedFiles)
        if (!FileExists(HostPathOf(m, f, installDir))) missing.push_back(f.name);
    return missing;
}

std::map<std::string, int64_t> TemporaryFiles(const TestMachine& m, const std::string& installDir) {
    std::map<std::string, int64_t> found;
    std::vector<std::string> folders = {HostFolderOf(m, "install", installDir), HostFolderOf(m, "bitmaps", installDir),
                                        HostFolderOf(m, "system"), HostFolderOf(m, "windows"), m.Host(kStartupDir),
                                        m.Host(kGroupDir)};
    for (const auto& folder : folders) {
        // With the error code, a folder that was never created yields no entries instead of
        // throwing, as after a run killed early.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(folder, ec)) {
            std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0)
                found[e.path().string()] = int64_t(e.file_size(ec));
        }
    }
    return found;
}

std::vector<std::string> TemporariesAnywhere(const TestMachine& m) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(m.Root(), ec)) {
        std::string name = e.path().filename().string();
        // The uppercase copy serves only the suffix test, so the path reported keeps its real
        // letter case.
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper((unsigned char)c));
        bool tmp = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".TMP") == 0;
        bool list = name.rfind("run-", 0) == 0 && e.path().parent_path().filename() == ".temporaries";
        if (tmp || list) found.push_back(e.path().string().substr(m.Root().size() + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool RegistryComplete(const std::string& installDir, std::string* why) {
    // The expected values include the terminating NUL as part of the data, hence the explicit
    // lengths: "Lumivane" is 8 characters, compared as 9 bytes. InstallationDirectory also ends in
    // a backslash before its NUL.
    struct Expected {
        HKEY root;
        const char* key;
        const char* name;
        std::string value;
    } expected[] = {
        {HKEY_CURRENT_USER, kProductKey, "ExternalThemes", std::string("Quadrelle.lvt", 14)},
        {HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", std::string("Lumivane", 9)},
        {HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", std::string("C:\\WINDOWS\\lvuninst.exe", 24)},
        {HKEY_LOCAL_MACHINE, kUninstallKey, "InstallationDirectory", installDir + "\\" + std::string(1, '\0')},
    };
    for (const auto& e : expected) {
        std::string got = RegValue(e.root, e.key, e.name);
        // The first mismatch ends the check, so why names one value at most and is left untouched
        // on success.
        if (got != e.value) {
            if (why) *why = std::string(e.name) + " is [" + got + "]";
            return false;
        }
    }
    return true;
}

std::vector<std::string> Listing(const std::string& hostFolder) {
    std::vector<std::string> lines;
    std::error_code ec;
    // The iterator is advanced by hand because a range-for would throw on a failed step; here the
    // error code ends the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(hostFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // lstat describes a symbolic link itself, so replacing or retargeting one shows up even
        // when its target is unchanged.
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // st_mode carries the file type as well as the permissions. Directories are listed with
        // size 0, since their own size depends on the file system. Nanoseconds are not
        // zero-padded, so the lines suit comparison, not reading as decimals.
        lines.push_back(it->path().string().substr(hostFolder.size()) + " mode=" + std::to_string(st.st_mode) +
                        " size=" + std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_size) +
                        " mtime=" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

int TrialCount(int suiteDefault) {
    const char* v = std::getenv("LV_TRIALS");
    // An empty variable counts as unset. Text that is not a number gives 0, and then the random
    // trial loops run no trial.
    return v && *v ? std::atoi(v) : suiteDefault;
}

uint64_t TrialSeed(uint64_t suiteDefault) {
    const char* v = std::getenv("LV_SEED");
    // Base 0 lets the prefix choose the base: 16, 0x10 and 020 all give the same seed.
    return v && *v ? std::strtoull(v, nullptr, 0) : suiteDefault;
}

void WriteProfile(const TestMachine& m, const std::string& text) { WriteFile(m.Root() + "/profile.ini", text); }

}  // namespace lvtest
