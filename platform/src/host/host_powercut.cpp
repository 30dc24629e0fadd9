// The power-cut recorder (host_powercut.h).
#include "host_powercut.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "trace.h"

namespace w32 {
namespace {

using Inode = std::pair<dev_t, ino_t>;

struct Entry {
    Inode inode;
    bool folder = false;
};
using Listing = std::map<std::string, Entry>;

// "sync N", "call N" or "end", then "journal" or nothing; n is 0 for "end" (no count is ever reached).
bool ParseCut(std::string text, bool& atSync, long long& n, bool& journal) {
    journal = false;
    const std::string word = "journal";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (text.size() > word.size() && text.compare(text.size() - word.size(), word.size(), word) == 0 &&
        (text[text.size() - word.size() - 1] == ' ' || text[text.size() - word.size() - 1] == '\t')) {
        journal = true;
        text.resize(text.size() - word.size());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    }
    if (text == "end") {
        atSync = false;
        n = 0;
        return true;
    }
    size_t sp = text.find_first_of(" \t");
    if (sp == std::string::npos) return false;
    std::string what = text.substr(0, sp), count = text.substr(text.find_first_not_of(" \t", sp));
    if (what != "sync" && what != "call") return false;
    if (count.empty() || count.size() > 18 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    n = std::stoll(count);
    atSync = what == "sync";
    return n > 0;
}

std::string Parent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
bool IsMemoryFile(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, "-shm") == 0; }

class PowerCut final : public HostLayer {
public:
    PowerCut(HostOps& below, bool atSync, long long n, bool journal)
        : HostLayer(below), atSync_(atSync), n_(n), journal_(journal) {}
    // "end": the power goes as the machine closes, once the run has done all it does.
    // The counts go to standard error, for trials that choose their cuts within a run's calls.
    ~PowerCut() override {
        if (n_ != 0) return;
        std::fprintf(stderr, "power-cut at the end, after %lld host calls and %lld syncs\n", calls_, syncs_);
        std::fflush(stderr);
        Cut(false);
    }

    int open(const char* path, int flags, mode_t mode) override {
        Tick(false);
        Opening(path, flags);
        int fd = Below().open(path, flags, mode);
        Opened(fd, path);
        return fd;
    }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override {
        Tick(false);
        const std::string full = PathAt(dirfd, path);
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            // A file without a name: its bytes are read through its descriptor until it is linked.
            int fd = Below().openat(dirfd, path, flags, mode);
            if (fd >= 0) Opened(fd, "/proc/self/fd/" + std::to_string(fd));
            return fd;
        }
        Opening(full, flags);
        int fd = Below().openat(dirfd, path, flags, mode);
        Opened(fd, full);
        return fd;
    }
    int close(int fd) override {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            fdPath_.erase(fd);
        }
        return Below().close(fd);
    }
    ssize_t write(int fd, const void* buf, size_t n) override {
        Tick(false);
        TrackFd(fd);
        return Below().write(fd, buf, n);
    }
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override {
        Tick(false);
        TrackFd(fd);
        return Below().pwrite(fd, buf, n, at);
    }
    int ftruncate(int fd, off_t length) override {
        Tick(false);
        TrackFd(fd);
        return Below().ftruncate(fd, length);
    }
    int fsync(int fd) override { return Sync(fd, false); }
    int fdatasync(int fd) override { return Sync(fd, false); }
    int syncfs(int fd) override { return Sync(fd, true); }
    int rename(const char* from, const char* to) override {
        Tick(false);
        Names({from, to}, to);
        return Below().rename(from, to);
    }
    int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override {
        Tick(false);
        const std::string target = PathAt(toDir, to);
        Names({PathAt(fromDir, from), target}, target);
        return Below().renameat2(fromDir, from, toDir, to, flags);
    }
    int link(const char* from, const char* to) override {
        Tick(false);
        Names({to}, "");
        return Below().link(from, to);
    }
    int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        Tick(false);
        Names({PathAt(toDir, to)}, "");
        return Below().linkat(fromDir, from, toDir, to, flags);
    }
    int unlink(const char* path) override {
        Tick(false);
        Names({path}, path);
        return Below().unlink(path);
    }
    int unlinkat(int dirfd, const char* path, int flags) override {
        Tick(false);
        const std::string full = PathAt(dirfd, path);
        Names({full}, full);
        return Below().unlinkat(dirfd, path, flags);
    }
    int mkdir(const char* path, mode_t mode) override {
        Tick(false);
        Names({path}, "");
        return Below().mkdir(path, mode);
    }
    int mkdirat(int dirfd, const char* path, mode_t mode) override {
        Tick(false);
        Names({PathAt(dirfd, path)}, "");
        return Below().mkdirat(dirfd, path, mode);
    }
    int rmdir(const char* path) override {
        Tick(false);
        Names({path}, "");
        return Below().rmdir(path);
    }

protected:
    int Before(HostCallKind, bool) override {
        Tick(false);
        return 0;
    }

private:
    // Counts a call (or a sync) and cuts the power when its turn has come.
    void Tick(bool sync) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        ++calls_;
        syncs_ += sync;
        if (sync != atSync_ && atSync_) return;
        if (++seen_ == n_) Cut();
    }

    Listing List(const std::string& folder) {
        Listing l;
        if (DIR* d = Below().opendir(folder.c_str())) {
            while (struct dirent* e = Below().readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                struct stat st;
                if (Below().lstat((folder + "/" + name).c_str(), &st) != 0) continue;
                l[name] = Entry{{st.st_dev, st.st_ino}, S_ISDIR(st.st_mode)};
            }
            Below().closedir(d);
        }
        return l;
    }

    std::string Contents(const std::string& path) {
        std::string data;
        int fd = Below().open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return data;
        char buf[65536];
        ssize_t n;
        while ((n = Below().pread(fd, buf, sizeof buf, off_t(data.size()))) > 0) data.append(buf, size_t(n));
        Below().close(fd);
        return data;
    }

    void TrackFolder(const std::string& folder) {
        if (folders_.count(folder)) return;
        Listing l = List(folder);
        folders_[folder] = l;
        // Files that are about to lose a name keep their durable bytes.
        for (const auto& [name, e] : l)
            if (!e.folder && !files_.count(e.inode) && !IsMemoryFile(name)) files_[e.inode] = Contents(folder + "/" + name);
    }
    void TrackFile(const std::string& path, const struct stat& st) {
        Inode i{st.st_dev, st.st_ino};
        if (!files_.count(i) && !IsMemoryFile(path)) files_[i] = Contents(path);
    }
    void TrackFd(int fd) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        std::string path = PathOf(fd);
        struct stat st;
        if (path.empty() || Below().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        TrackFile(path, st);
        written_.insert({st.st_dev, st.st_ino});
    }
    // Before a call that makes, renames or removes names in the folders of `paths`; `losing`
    // (empty: none) is a name whose file may lose it.
    void Names(std::initializer_list<std::string> paths, const std::string& losing) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const std::string& p : paths) TrackFolder(Parent(p));
        struct stat st;
        if (!losing.empty() && Below().lstat(losing.c_str(), &st) == 0 && S_ISREG(st.st_mode)) TrackFile(losing, st);
    }

    void Opening(const std::string& path, int flags) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        struct stat st;
        bool exists = Below().lstat(path.c_str(), &st) == 0;
        if (!exists && (flags & O_CREAT)) TrackFolder(Parent(path));
        if (exists && (flags & O_TRUNC) && S_ISREG(st.st_mode)) {
            TrackFile(path, st);
            written_.insert({st.st_dev, st.st_ino});
        }
    }
    void Opened(int fd, const std::string& path) {
        if (fd < 0) return;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        fdPath_[fd] = path;
    }

    // The path a descriptor was opened under: recorded when it was opened through this layer,
    // else asked of the kernel (folders opened before the recorder was there).
    std::string PathOf(int fd) {
        auto it = fdPath_.find(fd);
        if (it != fdPath_.end()) return it->second;
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = ::readlink(link, target, sizeof target - 1);
        return n > 0 ? std::string(target, size_t(n)) : std::string();
    }
    // The whole path of a name given relative to a folder descriptor, as the *at calls take it.
    std::string PathAt(int dirfd, const char* path) {
        if (path[0] == '/' || dirfd == AT_FDCWD) return path;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        std::string folder = PathOf(dirfd);
        if (std::string(path) == ".") return folder;
        return folder == "/" ? "/" + std::string(path) : folder + "/" + path;
    }

    int Sync(int fd, bool wholeDisk) {
        Tick(true);
        std::lock_guard<std::recursive_mutex> guard(lock_);
        int r = wholeDisk ? Below().syncfs(fd) : Below().fsync(fd);
        if (r != 0) return r;
        if (wholeDisk) {
            // Only the file system that holds fd: a folder or file on another one keeps what it had.
            struct stat disk, st;
            if (Below().fstat(fd, &disk) != 0) return 0;
            for (auto& [folder, listing] : folders_)
                if (Below().stat(folder.c_str(), &st) == 0 && st.st_dev == disk.st_dev) listing = List(folder);
            for (auto& [inode, data] : files_)
                if (inode.first == disk.st_dev) data = CurrentContents(inode);
            return 0;
        }
        struct stat st;
        std::string path = PathOf(fd);
        if (path.empty() || Below().fstat(fd, &st) != 0) return 0;
        if (journal_) {
            // The journal's commit takes every name change made on this file system so far.
            struct stat folderSt;
            for (auto& [folder, listing] : folders_)
                if (Below().stat(folder.c_str(), &folderSt) == 0 && folderSt.st_dev == st.st_dev) listing = List(folder);
        }
        if (S_ISDIR(st.st_mode)) {
            if (folders_.count(path)) folders_[path] = List(path);
        } else if (files_.count({st.st_dev, st.st_ino})) {
            files_[{st.st_dev, st.st_ino}] = Contents(path);
        }
        return 0;
    }

    // The bytes a file has now, from any of its names in the recorded folders.
    std::string CurrentContents(const Inode& inode) {
        for (const auto& [folder, durable] : folders_) {
            Listing now = List(folder);
            for (const auto& [name, e] : now)
                if (e.inode == inode) return Contents(folder + "/" + name);
        }
        for (const auto& [fd, path] : fdPath_) {
            struct stat st;
            if (Below().fstat(fd, &st) == 0 && Inode{st.st_dev, st.st_ino} == inode) return Contents(path);
        }
        return files_[inode];
    }

    void RemoveTree(const std::string& path, bool folder) {
        if (!folder) {
            Below().unlink(path.c_str());
            return;
        }
        for (const auto& [name, e] : List(path)) RemoveTree(path + "/" + name, e.folder);
        Below().rmdir(path.c_str());
    }

    void WriteWhole(const std::string& path, const std::string& data) {
        int fd = Below().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = Below().pwrite(fd, data.data() + done, data.size() - done, off_t(done));
            if (n <= 0) break;
            done += size_t(n);
        }
        Below().close(fd);
    }

    // The power goes: the disk becomes what was durable, and the process ends.
    [[noreturn]] void Cut(bool traced = true) {
        // (At the end the trace is closed already: the run's death by SIGKILL tells of the cut.)
        if (traced)
            TraceEvent("fault", {{"name", TraceValue::Utf8("power-cut")}, {"at", TraceValue(seen_)},
                                 {"sync", TraceValue(atSync_)}});
        std::vector<std::string> order;
        for (const auto& f : folders_) order.push_back(f.first);
        std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        std::map<Inode, std::string> restored;  // inode -> a name it was given back under
        for (const auto& folder : order) {
            struct stat st;
            if (Below().lstat(folder.c_str(), &st) != 0) continue;  // went with a folder above it
            const Listing& durable = folders_[folder];
            Listing now = List(folder);
            for (const auto& [name, e] : now) {
                auto d = durable.find(name);
                if (IsMemoryFile(name)) continue;
                if (d == durable.end() || d->second.inode != e.inode || d->second.folder != e.folder)
                    RemoveTree(folder + "/" + name, e.folder);
            }
            now = List(folder);
            for (const auto& [name, e] : durable) {
                if (now.count(name) || IsMemoryFile(name)) continue;
                std::string path = folder + "/" + name;
                if (e.folder) {
                    Below().mkdir(path.c_str(), 0755);
                } else if (restored.count(e.inode)) {
                    Below().link(restored[e.inode].c_str(), path.c_str());
                } else {
                    WriteWhole(path, files_[e.inode]);
                    restored[e.inode] = path;
                }
            }
        }
        // Files that kept their names lose what was written to them since it was durable (files of
        // others in the same folders, such as the trace, are left as they are).
        for (const auto& folder : order) {
            for (const auto& [name, e] : List(folder)) {
                if (e.folder || IsMemoryFile(name)) continue;
                auto f = files_.find(e.inode);
                std::string path = folder + "/" + name;
                if (f != files_.end() && written_.count(e.inode) && !restored.count(e.inode) && Contents(path) != f->second) {
                    int fd = Below().open(path.c_str(), O_WRONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        Below().ftruncate(fd, 0);
                        size_t done = 0;
                        while (done < f->second.size()) {
                            ssize_t n = Below().pwrite(fd, f->second.data() + done, f->second.size() - done, off_t(done));
                            if (n <= 0) break;
                            done += size_t(n);
                        }
                        Below().close(fd);
                    }
                    restored[e.inode] = path;
                }
            }
        }
        ::raise(SIGKILL);
        for (;;) ::pause();
    }

    const bool atSync_;
    const long long n_;
    const bool journal_;  // a sync of anything commits every earlier name on its file system
    long long seen_ = 0;
    long long calls_ = 0, syncs_ = 0;  // every host call and sync seen
    std::recursive_mutex lock_;
    std::map<int, std::string> fdPath_;
    std::map<std::string, Listing> folders_;  // folder -> its durable names
    std::map<Inode, std::string> files_;      // file -> its durable bytes
    std::set<Inode> written_;                 // files written through this layer
};

}  // namespace

std::string CheckPowerCutArgument(const std::string& argument) {
    bool atSync, journal;
    long long n;
    return ParseCut(argument, atSync, n, journal)
               ? ""
               : "needs 'sync N' or 'call N' with N from 1, or 'end', then 'journal' or nothing, not '" + argument + "'";
}

std::unique_ptr<HostLayer> MakePowerCut(HostOps& below, const std::string& argument) {
    bool atSync = true, journal = false;
    long long n = 0;
    ParseCut(argument, atSync, n, journal);
    return std::make_unique<PowerCut>(below, atSync, n, journal);
}

}  // namespace w32
