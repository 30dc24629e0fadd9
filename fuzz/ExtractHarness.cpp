// The extraction fuzzer's harness: one reusable machine, inputs run on it, and what an input
// wrote found through inotify and removed again.
#include "ExtractHarness.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "TestPayload.h"
#include "driver/InstallState.h"
#include "host/machine.h"
#include "host/unnamed_temporaries.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "rtl/sysutils.h"

namespace fs = std::filesystem;

namespace lvfuzz {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The classes ExtractPayload and the header readers document; the base class for the rest of
// the run time's failures.
bool Documented(const Exception& e) {
    static const char* const kClasses[] = {"Exception",     "EReadError",        "EWriteError",
                                           "EFCreateError", "ECompressionError", "EDecompressionError"};
    for (const char* c : kClasses)
        if (std::strcmp(e.ClassName(), c) == 0) return true;
    return false;
}

bool IsBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

ExtractHarness::ExtractHarness(const std::string& parent) {
    std::string where = parent;
    if (where.empty()) where = fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = where + "/lvfuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a folder in " + where);
    base_ = buf.data();
    machine_ = base_ + "/machine";
    drive_ = machine_ + "/drive_c";
    ::mkdir(machine_.c_str(), 0700);  // a machine folder must be the user's alone, whatever the umask
    fs::create_directories(drive_ + "/work");

    ::setenv("W32_MACHINE", machine_.c_str(), 1);
    ::unsetenv("W32_TRACE");
    w32::Machine::Reset();
    char cwd[4096];
    previousCwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    w32::Machine::Get();

    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw std::runtime_error("inotify_init1 failed");
    Watch(base_);
    Watch(machine_);
    for (auto& e : fs::recursive_directory_iterator(machine_)) {
        initial_.insert(e.path().string());
        if (e.is_directory() && !e.is_symlink()) Watch(e.path().string());
    }
}

ExtractHarness::~ExtractHarness() {
    if (inotify_ >= 0) ::close(inotify_);
    std::error_code ec;
    fs::remove_all(base_, ec);
    w32::Machine::Reset();
}

void ExtractHarness::Watch(const std::string& dir) {
    int wd = ::inotify_add_watch(inotify_, dir.c_str(), kWatchMask);
    if (wd < 0) throw std::runtime_error("cannot watch " + dir);
    watched_[wd] = dir;
}

std::string ExtractHarness::Run(const uint8_t* data, size_t size, std::string* ending) {
    if (ending) ending->clear();
    std::string finding;
    // Relative payload paths land in C:\work, inside the machine; the process's own folder is
    // back in place between inputs (libFuzzer writes its files there).
    if (::chdir((drive_ + "/work").c_str()) != 0) return "cannot enter C:\\work of the machine";
    {
        lvtest::MemoryPayloadStream payload(std::string(reinterpret_cast<const char*>(data), size));
        ResetInstallState();
        InstallState.InstallDir = "C:\\Program Files\\Corvandel\\Lumivane\\";
        InstallState.WindowsDir = "C:\\WINDOWS\\";
        InstallState.SystemDir = "C:\\WINDOWS\\system32\\";
        try {
            uint16_t count = ReadWord(&payload);
            InstallState.TotalBytes = ReadLong(&payload);
            ExtractPayload(&payload, count);
        } catch (const Exception& e) {
            if (!Documented(e))
                finding = std::string("undocumented exception ") + e.ClassName() + ": " + e.Message();
            else if (ending)
                *ending = e.ClassName();
        } catch (const std::exception& e) {
            finding = std::string("C++ exception: ") + e.what();
        } catch (...) {
            finding = "unknown exception";
        }
    }
    // The files the input completed get their names, as at the end of a run, before the machine
    // is looked at: a name given only then is checked like any other. A name the disk refuses
    // then was promised to the run by a call that said it stood.
    if (!w32::CommitWaitingNames() && finding.empty()) finding = "a name the run was given could not be written to the disk";
    if (::chdir(previousCwd_.c_str()) != 0) finding = "cannot go back to " + previousCwd_;
    std::string restore = Restore();
    if (finding.empty()) finding = restore;
    return finding;
}

// Reads what the watches saw. Nothing: the machine is as it was. Otherwise checks the events,
// removes every entry the input added and resets the platform so its caches forget them.
std::string ExtractHarness::Restore() {
    alignas(inotify_event) char buf[16384];
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return "";
    if (n <= 0) return "cannot read the inotify watch";

    std::string finding;
    ++cleanups_;
    // Events on the entries the machine started with: none may be changed or removed (every one
    // of them lies in a watched folder, so its removal is an event too).
    for (;;) {
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;
            auto dir = watched_.find(ev->wd);
            if (dir == watched_.end()) continue;
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (finding.empty()) finding = "removed a folder the machine started with: " + dir->second;
                continue;
            }
            if (ev->len == 0) continue;
            std::string path = dir->second + "/" + ev->name;
            if ((ev->mask & (IN_MODIFY | IN_DELETE | IN_MOVED_FROM)) && initial_.count(path) && finding.empty())
                finding = "changed or removed an entry the machine started with: " + path;
        }
        n = ::read(inotify_, buf, sizeof buf);
        if (n <= 0) break;
    }

    // Everything new: only below the drive's folder may anything appear.
    std::vector<std::string> added;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(machine_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string path = it->path().string();
        if (initial_.count(path)) continue;
        added.push_back(path);
        it.disable_recursion_pending();  // removed as a whole below
    }
    // The platform's own lists of temporary names (host/temporaries.h) are its bookkeeping, not
    // the input's doing.
    const std::string lists = machine_ + "/.temporaries";
    for (const auto& path : added) {
        bool platforms = path == lists || IsBelow(path, lists);
        if (!IsBelow(path, drive_) && !platforms && finding.empty()) finding = "written outside the drive's folder: " + path;
        fs::remove_all(path, ec);
    }
    for (auto& e : fs::directory_iterator(base_, ec)) {
        if (e.path().string() == machine_) continue;
        if (finding.empty()) finding = "written outside the machine: " + e.path().string();
        fs::remove_all(e.path(), ec);
    }

    // The removals above were seen too.
    while (::read(inotify_, buf, sizeof buf) > 0) {
    }
    w32::Machine::Reset();
    return finding;
}

}  // namespace lvfuzz
