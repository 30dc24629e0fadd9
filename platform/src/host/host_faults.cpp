// The host faults of the profile as layers over the host table.
#include "host_faults.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <algorithm>
#include <mutex>
#include <thread>
#include <set>

#include "host_powercut.h"
#include "trace.h"
#include "waits.h"

namespace w32 {
namespace {

// A count as the profile gives it: decimal digits only, no sign, no trailing text.
bool ParseCount(const std::string& text, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

struct FailKind {
    const char* name;
    int error;
};
const FailKind kFailKinds[] = {{"disk-full", ENOSPC}, {"io-error", EIO}, {"access-denied", EACCES}};

const char* KindName(HostCallKind kind) {
    switch (kind) {
        case HostCallKind::Open: return "open";
        case HostCallKind::Read: return "read";
        case HostCallKind::Write: return "write";
        case HostCallKind::Sync: return "sync";
        case HostCallKind::Name: return "name";
        case HostCallKind::Query: return "query";
        case HostCallKind::Close: return "close";
    }
    return "?";
}

// disk-full-after and kill-after-bytes: one count of the file data written through this layer.
class ByteFaults final : public HostLayer {
public:
    ByteFaults(HostOps& below, long long diskLimit, long long killAt, const std::string& machineRoot,
               const std::vector<std::string>& driveRoots)
        : HostLayer(below), diskLimit_(diskLimit), killAt_(killAt), machineRoot_(machineRoot + "/") {
        for (const auto& d : driveRoots) driveRoots_.push_back(d + "/");
    }
    ~ByteFaults() override { KillIfDue(); }

    int open(const char* path, int flags, mode_t mode) override {
        KillIfDue();
        int fd = Below().open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard<std::mutex> guard(lock_);
            if (HoldsNoFileData(path)) notData_.insert(fd);
            else notData_.erase(fd);
        }
        return fd;
    }
    int close(int fd) override {
        KillIfDue();
        {
            std::lock_guard<std::mutex> guard(lock_);
            notData_.erase(fd);
        }
        return Below().close(fd);
    }
    ssize_t write(int fd, const void* buf, size_t n) override {
        return Count(fd, n, [&](size_t m) { return Below().write(fd, buf, m); });
    }
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
        return Count(fd, n, [&](size_t m) { return Below().pwrite(fd, buf, m, at); });
    }

protected:
    int Before(HostCallKind, bool) override {
        KillIfDue();
        return 0;
    }

private:
    // The machine's own files: in its folder, outside its drives.
    bool HoldsNoFileData(const char* path) const {
        std::string p = path;
        if (p.rfind(machineRoot_, 0) != 0) return false;
        for (const auto& d : driveRoots_)
            if (p.rfind(d, 0) == 0) return false;
        return true;
    }

    void KillIfDue() {
        if (killDue_) ::raise(SIGKILL);
    }

    template <class Write>
    ssize_t Count(int fd, size_t n, Write&& write) {
        KillIfDue();
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (notData_.count(fd)) return write(n);
        }
        size_t want = n;
        bool reachesKill = false;
        if (killAt_ >= 0 && written_ + (long long)want >= killAt_) {
            want = size_t(killAt_ - written_);
            reachesKill = true;
            if (want == 0) ::raise(SIGKILL);  // nothing more may be written at all
        }
        if (diskLimit_ >= 0) {
            long long room = diskLimit_ - written_;
            if (room <= 0 && want > 0) {
                errno = ENOSPC;
                return -1;
            }
            if ((long long)want > room) want = size_t(room);
        }
        ssize_t done = want ? write(want) : 0;
        if (done > 0) written_ += done;
        // The process dies at its next host call, so that the write that reached the limit is
        // reported (and traced) by its caller first.
        if (reachesKill && written_ >= killAt_) killDue_ = true;
        return done;
    }

    const long long diskLimit_, killAt_;  // -1: no such fault
    const std::string machineRoot_;
    std::vector<std::string> driveRoots_;
    long long written_ = 0;
    bool killDue_ = false;
    std::mutex lock_;
    std::set<int> notData_;  // descriptors of the machine's own files
};

// fail-call N KIND: the Nth call that the kind applies to fails, once.
class FailCall final : public HostLayer {
public:
    FailCall(HostOps& below, long long n, const FailKind& kind) : HostLayer(below), n_(n), kind_(kind) {}

protected:
    int Before(HostCallKind call, bool creates) override {
        if (!AppliesTo(call, creates)) return 0;
        long long seen;
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen = ++seen_;
        }
        if (seen != n_) return 0;
        TraceEvent("fault", {{"name", TraceValue::Utf8("fail-call")},
                             {"call", TraceValue(seen)},
                             {"op", TraceValue::Utf8(KindName(call))},
                             {"kind", TraceValue::Utf8(kind_.name)}});
        return kind_.error;
    }

private:
    bool AppliesTo(HostCallKind call, bool creates) const {
        switch (kind_.error) {
            case ENOSPC:
                return call == HostCallKind::Write || call == HostCallKind::Sync ||
                       ((call == HostCallKind::Open || call == HostCallKind::Name) && creates);
            case EACCES:
                return call == HostCallKind::Open || call == HostCallKind::Name || call == HostCallKind::Query;
            default: return call != HostCallKind::Close;
        }
    }

    const long long n_;
    const FailKind& kind_;
    long long seen_ = 0;
    std::mutex lock_;
};

// no-sync: a disk that takes every sync as done.
class NoSync final : public HostLayer {
public:
    using HostLayer::HostLayer;
    int fsync(int) override { return 0; }
    int fdatasync(int) override { return 0; }
    int syncfs(int) override { return 0; }
    int startWriteback(int) override { return 0; }
};

// no-unnamed-files: a file system that makes no file without a name (O_TMPFILE), as some do not;
// temporary files are then made under their names.
class NoUnnamedFiles final : public HostLayer {
public:
    using HostLayer::HostLayer;
    int open(const char* path, int flags, mode_t mode) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) return Refuse();
        return HostLayer::open(path, flags, mode);
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) return Refuse();
        return HostLayer::openat(dirfd, path, flags, mode);
    }

private:
    static int Refuse() {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// slow-writes MS: a slow disk, every write taking MS milliseconds more, so that what a long
// extraction shows can be watched.
class SlowWrites final : public HostLayer {
public:
    SlowWrites(HostOps& below, long long ms) : HostLayer(below), delay_(std::chrono::milliseconds(ms)) {}
    ssize_t write(int fd, const void* buf, size_t n) override {
        Wait();
        return Below().write(fd, buf, n);
    }
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
        Wait();
        return Below().pwrite(fd, buf, n, at);
    }

private:
    // The delay in slices, each announced as a wait: what waits are told to keep going (the
    // screen, a screen reader's questions) goes on through a long delay as it would between the
    // many short writes of a slow disk, instead of stopping for the whole of it.
    void Wait() {
        const auto slice = std::chrono::milliseconds(20);
        for (auto left = delay_; left.count() > 0; left -= slice) {
            BeforeWaiting();
            std::this_thread::sleep_for(std::min(left, slice));
        }
    }

    std::chrono::milliseconds delay_;
};

std::string FaultValue(const std::vector<HostFaults::Fault>& faults, const char* name, bool& present) {
    for (const auto& f : faults)
        if (f.first == name) {
            present = true;
            return f.second;
        }
    present = false;
    return "";
}

}  // namespace

bool HostFaults::IsHostFault(const std::string& name) {
    return name == "disk-full-after" || name == "kill-after-bytes" || name == "fail-call" || name == "no-sync" ||
           name == "no-unnamed-files" || name == "power-cut" || name == "slow-writes";
}

std::string HostFaults::CheckArgument(const std::string& name, const std::string& argument) {
    long long n;
    if (name == "disk-full-after" || name == "kill-after-bytes") {
        if (!ParseCount(argument, n)) return "needs a number of bytes (digits only), not '" + argument + "'";
    } else if (name == "fail-call") {
        size_t sp = argument.find_first_of(" \t");
        std::string count = argument.substr(0, sp);
        std::string kind = sp == std::string::npos ? "" : argument.substr(argument.find_first_not_of(" \t", sp));
        if (!ParseCount(count, n) || n == 0) return "needs a call number from 1 and a kind, not '" + argument + "'";
        bool known = false;
        for (const auto& k : kFailKinds) known = known || kind == k.name;
        if (!known) return "needs a kind: disk-full, io-error or access-denied, not '" + kind + "'";
    } else if (name == "power-cut") {
        return CheckPowerCutArgument(argument);
    } else if (name == "no-sync" || name == "no-unnamed-files") {
        if (!argument.empty()) return "takes no argument, not '" + argument + "'";
    } else if (name == "slow-writes") {
        if (!ParseCount(argument, n) || n > 10000) return "needs milliseconds from 0 to 10000 (digits only), not '" + argument + "'";
    }
    return "";
}

HostFaults::HostFaults(const std::vector<Fault>& faults, const std::string& machineRoot,
                       const std::vector<std::string>& driveRoots, HostOps& below)
    : top_(&below) {
    bool present = false;
    // The recorder sits on the real calls: it sees what reaches the disk.
    std::string cut = FaultValue(faults, "power-cut", present);
    if (present) Push(MakePowerCut(*top_, cut));
    FaultValue(faults, "no-sync", present);
    if (present) Push(std::make_unique<NoSync>(*top_));
    FaultValue(faults, "no-unnamed-files", present);
    if (present) Push(std::make_unique<NoUnnamedFiles>(*top_));

    std::string slow = FaultValue(faults, "slow-writes", present);
    long long ms = 0;
    if (present && ParseCount(slow, ms) && ms > 0) Push(std::make_unique<SlowWrites>(*top_, ms));

    long long diskLimit = -1, killAt = -1;
    bool disk = false, kill = false;
    std::string d = FaultValue(faults, "disk-full-after", disk);
    std::string k = FaultValue(faults, "kill-after-bytes", kill);
    if (disk) ParseCount(d, diskLimit);
    if (kill) ParseCount(k, killAt);
    if (disk || kill) Push(std::make_unique<ByteFaults>(*top_, diskLimit, killAt, machineRoot, driveRoots));

    std::string f = FaultValue(faults, "fail-call", present);
    if (present) {
        size_t sp = f.find_first_of(" \t");
        long long n = 0;
        ParseCount(f.substr(0, sp), n);
        std::string kind = f.substr(f.find_first_not_of(" \t", sp));
        for (const auto& fk : kFailKinds)
            if (kind == fk.name) Push(std::make_unique<FailCall>(*top_, n, fk));
    }
}

HostFaults::~HostFaults() {
    while (!layers_.empty()) layers_.pop_back();  // the top first
}

void HostFaults::Push(std::unique_ptr<HostLayer> layer) {
    top_ = layer.get();
    layers_.push_back(std::move(layer));
}

}  // namespace w32
