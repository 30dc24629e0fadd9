// The shortcut stage. Each link is made by a shell link object of its own, which is released on
// every way out; a link whose folder is unknown (the shell gave no Startup folder, the registry
// no Programs folder) is not made at all, rather than landing in the current directory.
#include "Shortcuts.h"

#include <vector>

#include "driver/FolderLookups.h"
#include "driver/InstallState.h"
#include "w32/windows.h"

namespace {

// Holds one interface and releases it when the scope ends, however it ends.
template <class I>
class InterfaceHolder {
public:
    InterfaceHolder() = default;
    InterfaceHolder(const InterfaceHolder&) = delete;
    InterfaceHolder& operator=(const InterfaceHolder&) = delete;
    ~InterfaceHolder() {
        if (ptr_) ptr_->Release();
    }
    I* operator->() const { return ptr_; }
    void** Out() { return reinterpret_cast<void**>(&ptr_); }

private:
    I* ptr_ = nullptr;
};

// The link's own path in UTF-16, through the system ANSI code page.
std::vector<WCHAR> ToWide(const std::string& ansi) {
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> wide(size_t(n > 0 ? n : 0) + 1, 0);
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
    return wide;
}

void MakeLinkIn(const std::string& folder, const char* linkName, const std::string& target, const char* description) {
    if (folder.empty()) return;
    CreateShortcut(folder + linkName, target, description);
}

}  // namespace

void CreateShortcut(const std::string& linkPath, const std::string& target, const std::string& description) {
    InterfaceHolder<IShellLinkA> link;
    if (!SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out())))
        return;
    link->SetPath(target.c_str());
    link->SetDescription(description.c_str());
    InterfaceHolder<IPersistFile> file;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))) {
        std::vector<WCHAR> widePath = ToWide(linkPath);
        file->Save(widePath.data(), TRUE);
    }
}

void CreateProductShortcuts() {
    TInstallState& s = InstallState;
    LookupStartupDir();
    MakeLinkIn(s.StartupDir, "Lumivane.lnk", s.InstallDir + "lv.exe", "Lumivane");

    if (s.ProgramsDir.empty()) return;  // no Programs folder: no program group
    CreateDirectoryA((s.ProgramsDir + "Lumivane").c_str(), nullptr);
    s.ProgramsDir += "Lumivane\\";
    MakeLinkIn(s.ProgramsDir, "Lumivane.lnk", s.InstallDir + "lv.exe", "Lumivane");
    MakeLinkIn(s.ProgramsDir, "Read Me.lnk", s.InstallDir + "readme.txt", "Read Me");
    MakeLinkIn(s.ProgramsDir, "Visit our Web Site.lnk", s.InstallDir + "homepage.url", "Visit our Web Site");
    MakeLinkIn(s.ProgramsDir, "Uninstall Lumivane.lnk", s.WindowsDir + "lvuninst.exe", "Uninstall Lumivane");
}
