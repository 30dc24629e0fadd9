// Opening, provisioning and profile of the emulated machine.
#include "machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "host_faults.h"
#include "host_ops.h"

namespace w32 {
namespace {

std::unique_ptr<Machine> g_machine;
std::recursive_mutex g_machineLock;

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

void MakeDirs(const std::string& path) {
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        cur = path.substr(0, slash);
        if (!cur.empty()) Host().mkdir(cur.c_str(), 0755);
        i = slash + 1;
    }
}

std::string DefaultMachineRoot() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    return base + "/lumivane-machine";
}

std::string HostFolderFromWindows(const std::string& root, const char* windowsPath) {
    // Only for provisioning the fixed ASCII folders of drive C.
    std::string p = root + "/drive_c";
    for (const char* c = windowsPath + 2; *c; ++c) p.push_back(*c == '\\' ? '/' : *c);
    return p;
}

}  // namespace

Machine& Machine::Get() {
    std::lock_guard<std::recursive_mutex> guard(g_machineLock);
    if (!g_machine) g_machine.reset(new Machine());
    return *g_machine;
}

void Machine::Reset() {
    std::lock_guard<std::recursive_mutex> guard(g_machineLock);
    // What was kept for the machine goes while the machine itself can still be asked for.
    if (g_machine) g_machine->context_.Clear();
    g_machine.reset();
}

Machine::~Machine() {
    context_.Clear();
    SetHost(nullptr);  // the fault layers go with the machine
}

size_t MachineContext::NewIndex() {
    static std::atomic<size_t> next{0};
    return next++;
}

void MachineContext::Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (!made_.empty()) {
        // The slot stays findable while it is destroyed (its destructor may ask for it); a slot
        // made meanwhile comes after it and is taken next.
        size_t at = made_.size() - 1;
        size_t index = made_[at].first;
        std::unique_ptr<Holder> doomed = std::move(made_[at].second);
        doomed.reset();
        slots_[index] = nullptr;
        made_.erase(made_.begin() + long(at));
    }
}

Machine::Machine() {
    const char* env = std::getenv("W32_MACHINE");
    root_ = (env && *env) ? env : DefaultMachineRoot();
    if (root_[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) root_ = std::string(cwd) + "/" + root_;
    }
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    MakeDirs(root_);
    ReadProfile();
    Provision();
    // The profile's faults act on what runs on the machine, not on its provisioning.
    hostFaults_ = std::make_unique<HostFaults>(faults_, RegistryPath(), RealHostOps());
    SetHost(&hostFaults_->Top());
}

void Machine::ReadProfile() {
    drives_.push_back({'C', root_ + "/drive_c"});
    std::ifstream in(root_ + "/profile.ini");
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "w32: profile.ini line %d: expected KEY = VALUE\n", lineNo);
            continue;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (key == "codepage") {
            codePage_ = unsigned(std::strtoul(value.c_str(), nullptr, 10));
            if (codePage_ == 0) codePage_ = 1252;
        } else if (key == "user") {
            limitedUser_ = (value == "limited");
        } else if (key.rfind("drive ", 0) == 0 && key.size() == 7 && std::isalpha((unsigned char)key[6])) {
            char letter = char(std::toupper((unsigned char)key[6]));
            std::string host = value[0] == '/' ? value : root_ + "/" + value;
            while (host.size() > 1 && host.back() == '/') host.pop_back();
            MakeDirs(host);
            bool replaced = false;
            for (auto& d : drives_)
                if (d.letter == letter) { d.hostRoot = host; replaced = true; }
            if (!replaced) drives_.push_back({letter, host});
        } else if (key == "fault") {
            size_t sp = value.find_first_of(" \t");
            std::string name = sp == std::string::npos ? value : value.substr(0, sp);
            std::string arg = sp == std::string::npos ? "" : Trim(value.substr(sp));
            // A fault that cannot be read is refused, never guessed: "abc" is not 0 bytes.
            if (HostFaults::IsHostFault(name)) {
                std::string wrong = HostFaults::CheckArgument(name, arg);
                if (!wrong.empty()) RefuseProfile(lineNo, "fault " + name + " " + wrong);
            }
            faults_.emplace_back(name, arg);
        } else {
            std::fprintf(stderr, "w32: profile.ini line %d: unknown setting '%s'\n", lineNo, key.c_str());
        }
    }
}

void Machine::RefuseProfile(int lineNo, const std::string& why) const {
    std::fprintf(stderr, "w32: %s/profile.ini line %d: %s\n", root_.c_str(), lineNo, why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void Machine::Provision() {
    HostOps& host = Host();
    std::string marker = root_ + "/.provisioned";
    struct stat st;
    if (host.stat(marker.c_str(), &st) == 0) return;
    // Two processes may start on a new machine at once: one provisions, the other waits.
    int lock = host.open((root_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    if (host.stat(marker.c_str(), &st) != 0) {
        for (const char* dir : {WindowsDir(), SystemDir(), ProgramFilesDir(), DesktopDir(), ProgramsDir(), StartupDir()})
            MakeDirs(HostFolderFromWindows(root_, dir));
        ProvisionRegistryStore(*this);
        int fd = host.open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) host.close(fd);
    }
    if (lock >= 0) host.close(lock);
}

const Drive* Machine::FindDrive(char letter) const {
    letter = char(std::toupper((unsigned char)letter));
    for (const auto& d : drives_)
        if (d.letter == letter) return &d;
    return nullptr;
}

bool Machine::HasFault(const std::string& name) const {
    for (const auto& f : faults_)
        if (f.first == name) return true;
    return false;
}

std::string Machine::FaultArgument(const std::string& name) const {
    for (const auto& f : faults_)
        if (f.first == name) return f.second;
    return "";
}

}  // namespace w32
