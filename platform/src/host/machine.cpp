// Opening, provisioning and profile of the emulated machine.
#include "machine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "codepage.h"
#include "temporaries.h"
#include "unnamed_temporaries.h"
#include "host_faults.h"
#include "waits.h"
#include "host_ops.h"
#include "machine_folder.h"

namespace w32 {
namespace {

std::unique_ptr<Machine> g_machine;
std::recursive_mutex g_machineLock;
// The open machine, read without the lock: it is asked for on every path and code-page call.
std::atomic<Machine*> g_openMachine{nullptr};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Makes every missing folder of the path with the given mode. True when the folder stands.
bool MakeDirs(const std::string& path, mode_t mode = 0755) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string cur = path.substr(0, slash);
        if (Host().mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return Host().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Ends the process before anything else happens: the machine cannot be used as it stands. Only
// while the machine is being opened, so nothing has been kept for it that would need closing.
[[noreturn]] void Refuse(const std::string& why) {
    std::fprintf(stderr, "w32: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// The user's home folder: HOME when it names one, else the user database's entry, so that a
// process started without HOME never falls back to a folder that other users can reach.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry, *found = nullptr;
    int e;
    while ((e = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (e != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
        Refuse("HOME is not set and the user database has no home folder for user " + std::to_string(::geteuid()) +
               "; set W32_MACHINE to the machine folder");
    return found->pw_dir;
}

std::string DefaultMachineRoot() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base = (xdg && *xdg == '/') ? std::string(xdg) : HomeFolder() + "/.local/share";
    return base + "/lumivane-machine";
}

// The ANSI code pages a machine may have: those whose conversions the platform can make.
bool UsableCodePage(const std::string& text, unsigned& codePage) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned cp = unsigned(std::stoul(text));
    bool ansi = cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || (cp >= 1250 && cp <= 1258);
    if (!ansi || !CanConvertCodePage(cp)) return false;
    codePage = cp;
    return true;
}

// The whole of a file, read through the host table; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path) {
    std::string text;
    int fd = Host().open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = Host().read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, size_t(n));
    }
    Host().close(fd);
    return text;
}

std::string HostFolderFromWindows(const std::string& root, const char* windowsPath) {
    // Only for provisioning the fixed ASCII folders of drive C.
    std::string p = root + "/drive_c";
    for (const char* c = windowsPath + 2; *c; ++c) p.push_back(*c == '\\' ? '/' : *c);
    return p;
}

}  // namespace

Machine& Machine::Get() {
    if (Machine* open = g_openMachine.load(std::memory_order_acquire)) return *open;
    std::lock_guard<std::recursive_mutex> guard(g_machineLock);
    if (!g_machine) {
        g_machine.reset(new Machine());
        g_openMachine.store(g_machine.get(), std::memory_order_release);
    }
    return *g_machine;
}

void Machine::Reset() {
    std::lock_guard<std::recursive_mutex> guard(g_machineLock);
    // What was kept for the machine goes while the machine itself can still be asked for; the
    // names that wait reach the disk first.
    if (g_machine) CommitWaitingNames();
    if (g_machine) g_machine->context_.Clear();
    g_openMachine.store(nullptr, std::memory_order_release);
    g_machine.reset();
}

void Machine::Close() {
    std::lock_guard<std::recursive_mutex> guard(g_machineLock);
    if (!g_machine) return;
    g_machine->context_.Clear();
    SetHost(nullptr);
    g_machine->hostFaults_.reset();
}

Machine::~Machine() {
    // Only a process that ends without closing the machine gets here with anything left: its
    // statics are going, so no wait is shown on a screen any more.
    SetBeforeWaitingHook(nullptr);
    CommitWaitingNames();
    context_.Clear();
    SetHost(nullptr);  // the fault layers go with the machine
    if (folder_.fd >= 0) ::close(folder_.fd);
}

bool Machine::IsMachineFolder(dev_t dev, ino_t ino) const { return dev == folder_.dev && ino == folder_.ino; }

bool Machine::IsOwnFileName(const std::string& folded) {
    // registry.db with SQLite's journals, the profile, the lists of temporaries, the markers.
    for (const char* own : {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal", "profile.ini",
                            ".temporaries", ".provisioned", ".lock"})
        if (folded == own) return true;
    return false;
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
        if (index < kFastSlots) fast_[index].store(nullptr, std::memory_order_release);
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
    // The machine folder holds the registry, the profile and the programs that the installer
    // starts, so it must be the user's alone: it is opened once and checked before anything in
    // it is read, and every call inside it goes through the folder opened then.
    folder_ = OpenMachineFolder(root_);
    root_ = folder_.path;
    folderHost_ = std::make_unique<MachineFolderHost>(RealHostOps(), folder_);
    SetHost(folderHost_.get());
    ReadProfile();
    Provision();
    std::vector<std::string> driveRoots;
    for (const auto& d : drives_) driveRoots.push_back(d.hostRoot);
    {
        // A process started outside every drive has its current directory as a drive of its own
        // (paths.h): temporaries may have been made there too.
        std::vector<std::string> folders = driveRoots;
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) folders.push_back(cwd);
        RemoveTemporariesOfEndedRuns(root_, folders);
    }
    // The profile's faults act on what runs on the machine, not on its opening (nothing made
    // while the machine is being opened can ask for it).
    hostFaults_ = std::make_unique<HostFaults>(faults_, root_, driveRoots, *folderHost_);
    SetHost(&hostFaults_->Top());
}

void Machine::ReadProfile() {
    drives_.push_back({'C', root_ + "/drive_c"});
    std::istringstream in(ReadWholeFile(root_ + "/profile.ini"));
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
            if (!UsableCodePage(value, codePage_))
                Refuse(root_ + "/profile.ini line " + std::to_string(lineNo) + ": code page '" + value +
                       "' is not an ANSI code page this machine can use (874, 932, 936, 949, 950, 1250 to 1258)");
        } else if (key == "user") {
            limitedUser_ = (value == "limited");
        } else if (key.rfind("drive ", 0) == 0 && key.size() == 7 && std::isalpha((unsigned char)key[6])) {
            char letter = char(std::toupper((unsigned char)key[6]));
            std::string host = value[0] == '/' ? value : root_ + "/" + value;
            while (host.size() > 1 && host.back() == '/') host.pop_back();
            MakeDirs(host);
            if (InsideOwnFiles(host))
                RefuseProfile(lineNo, "drive " + std::string(1, letter) + " = " + value +
                                          " is inside the machine's own files (" + root_ + "/.temporaries)");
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
        // The marker is made only once everything is in place: a provisioning that failed or was
        // cut short is done again (it fills in only what is missing) by the next process.
        bool done = true;
        for (const char* dir : {WindowsDir(), SystemDir(), ProgramFilesDir(), DesktopDir(), ProgramsDir(), StartupDir()}) {
            std::string host = HostFolderFromWindows(root_, dir);
            if (!MakeDirs(host)) {
                std::fprintf(stderr, "w32: cannot make the folder %s: %s\n", host.c_str(), std::strerror(errno));
                done = false;
            }
        }
        done = ProvisionRegistryStore(*this) && done;
        int fd = done ? host.open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (fd >= 0) host.close(fd);
    }
    if (lock >= 0) host.close(lock);
}

bool Machine::InsideOwnFiles(const std::string& folder) const {
    // The only folder among the machine's own files is its lists of temporaries: the folder is
    // inside it when that is among the folders above it (or it), however the path got there.
    struct stat own, st;
    if (Host().fstatat(folder_.fd, ".temporaries", &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
    int fd = Host().open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool inside = false;
    for (int depth = 0; fd >= 0 && depth < 4096 && Host().fstat(fd, &st) == 0; ++depth) {
        if (st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
            inside = true;
            break;
        }
        if (IsMachineFolder(st.st_dev, st.st_ino)) break;
        int up = Host().openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        bool top = up < 0 || (Host().fstat(up, &above) == 0 && above.st_dev == st.st_dev && above.st_ino == st.st_ino);
        Host().close(fd);
        fd = top ? -1 : up;
        if (top && up >= 0) Host().close(up);
    }
    if (fd >= 0) Host().close(fd);
    return inside;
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
