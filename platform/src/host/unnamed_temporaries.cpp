// The temporary files that wait without a name for their rename, and the group commit that gives
// them their final names on the disk (unnamed_temporaries.h).
#include "unnamed_temporaries.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_ops.h"
#include "machine.h"
#include "paths.h"
#include "temporaries.h"

namespace w32 {

struct UnnamedFile : std::enable_shared_from_this<UnnamedFile> {
    int fd = -1;
    FolderRef folder;
    std::string leaf;  // the name it is known under: its temporary name, or its final one once moved
    std::string key;      // set before the file is listed: the registry's key is a view of it
    bool waiting = true;  // neither named, linked nor let go yet
    bool moved = false;   // known under its final name, waiting for its group's commit
    bool reported = false;  // its failed commit has been told on standard error
    bool inClosed = false;
    std::atomic<int64_t> written{0};  // bytes written through its handle
    UnnamedFile* closedPrev = nullptr;  // in the registry's list of closed files
    UnnamedFile* closedNext = nullptr;

    ~UnnamedFile() {
        if (fd >= 0) Host().close(fd);
    }
};

namespace {

// Descriptors the waiting files may hold at most, and those left to everything else.
const rlim_t kMostWaiting = 16384;
const rlim_t kKeptFree = 1024;
// Fewer than this to spare, and the files are made with names as before.
const size_t kLeastWorthwhile = 64;
// A group is committed once it holds this many files or bytes.
const size_t kGroupFiles = 4096;
const int64_t kGroupBytes = 64 << 20;
// Up to this many files a group's data is made durable file by file; a larger group syncs each
// of its file systems once.
const size_t kFewFiles = 2;

struct Registry {
    std::recursive_mutex lock;
    std::unordered_map<std::string_view, UnnamedRef> byKey;  // each key a view of its file's own
    // Waiting files whose handle is closed, the oldest first (linked through the files).
    UnnamedFile* closedFirst = nullptr;
    UnnamedFile* closedLast = nullptr;
    std::set<dev_t> refused;         // file systems that make no unnamed files
    bool limitKnown = false;
    size_t budget = 0;
    bool emptyPathRefused = false;  // linkat(fd, "", AT_EMPTY_PATH) is not allowed to this process
    // How many waiting files have a name of each filter value: most names asked about (every
    // path call asks) are no waiting file's, and are told so without building the key.
    std::vector<uint16_t> filter = std::vector<uint16_t>(size_t(1) << 16);
    // The files moved to their final names since the last commit, in the order moved, and what
    // they hold; the folders that got a name on the disk since then.
    std::vector<UnnamedRef> group;
    int64_t groupBytes = 0;
    std::vector<FolderRef> foldersToSync;
    bool committing = false;

    ~Registry();
};

// Whether any file waits, on any machine: the path calls skip the registry while none does.
std::atomic<size_t> g_waiting{0};
// Whether a commit has anything to do (files moved, folders named), on any machine.
std::atomic<bool> g_commitDue{false};

// The machine closes: the files still waiting go with their descriptors.
Registry::~Registry() {
    g_waiting -= byKey.size();
    g_commitDue = false;
    // A file held past the machine's end (by a handle still open) is listed nowhere any more.
    for (auto& entry : byKey) {
        UnnamedFile& f = *entry.second;
        f.waiting = f.inClosed = false;
        f.closedPrev = f.closedNext = nullptr;
    }
}

Registry& Reg() { return Machine::Get().Context().Slot<Registry>(); }

std::string KeyOf(const FolderRef& folder, const std::string& leaf) {
    std::string folded = FoldName(leaf);
    std::string key;
    key.reserve(folder->host.size() + 1 + folded.size());
    key += folder->host;
    key += '\n';
    key += folded;
    return key;
}

// A value of the name that letter case does not change: its ASCII letters lowered, its other
// bytes left out (case folding maps ASCII to ASCII and the rest to the rest).
size_t FilterOf(const std::string& leaf) {
    uint32_t h = 2166136261u;
    for (unsigned char c : leaf) {
        if (c >= 0x80) continue;
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        h = (h ^ c) * 16777619u;
    }
    return (h ^ (h >> 16)) & 0xFFFF;
}

// How many files may wait, raising the soft open-file limit for them where the hard one allows.
size_t Budget(Registry& r) {
    if (r.limitKnown) return r.budget;
    r.limitKnown = true;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return r.budget = 0;
    const rlim_t wanted = kMostWaiting + kKeptFree;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < wanted) {
        struct rlimit raised = rl;
        raised.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > wanted) ? wanted : rl.rlim_max;
        if (raised.rlim_cur > rl.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    rlim_t limit = (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > wanted) ? wanted : rl.rlim_cur;
    r.budget = limit > kKeptFree ? size_t(limit - kKeptFree) : 0;
    return r.budget;
}

void Unwait(Registry& r, UnnamedFile& f) {
    if (!f.waiting) return;
    f.waiting = false;
    if (f.inClosed) {
        (f.closedPrev ? f.closedPrev->closedNext : r.closedFirst) = f.closedNext;
        (f.closedNext ? f.closedNext->closedPrev : r.closedLast) = f.closedPrev;
        f.closedPrev = f.closedNext = nullptr;
    }
    f.inClosed = false;
    auto it = r.byKey.find(f.key);
    if (it != r.byKey.end() && it->second.get() == &f) {
        UnnamedRef keep = it->second;  // the descriptor closes when the caller is done with it
        r.byKey.erase(it);
        r.filter[FilterOf(f.leaf)]--;
        g_waiting--;
    }
}

// Gives the file behind `fd` the name `name` in the folder `dirfd`; never replaces.
int LinkDescriptor(Registry& r, int fd, int dirfd, const char* name) {
    int refusal = 0;
    if (!r.emptyPathRefused) {
        if (Host().linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
        // Older kernels allow this form only to privileged processes; the /proc form says whether
        // it was that or the target.
        if (errno != ENOENT && errno != EPERM) return -1;
        refusal = errno;
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    int rc = Host().linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW);
    if (rc == 0 && refusal) r.emptyPathRefused = true;
    return rc;
}

// Gives a waiting file its temporary name, recorded as a temporary first.
bool CommitLocked(Registry& r);

bool NameLocked(Registry& r, const UnnamedRef& f) {
    if (!f->waiting) return false;
    // Moved already: its final name comes with its group's commit.
    if (f->moved) {
        CommitLocked(r);
        return !f->waiting;
    }
    TemporaryCreation record(f->folder->host + "/" + f->leaf);
    if (LinkDescriptor(r, f->fd, f->folder->fd, f->leaf.c_str()) != 0) {
        int e = errno;
        record.Failed();
        errno = e;
        return false;
    }
    NoteEntryAdded(f->folder, f->leaf, false);
    Unwait(r, *f);
    return true;
}


void AddFolderToSync(Registry& r, const FolderRef& folder) {
    for (const FolderRef& f : r.foldersToSync)
        if (f == folder || f->host == folder->host) return;
    r.foldersToSync.push_back(folder);
    g_commitDue = true;
}

// A sync retried once: a disk that failed one call may take the next.
int SyncRetried(int fd, bool wholeFileSystem) {
    for (int attempt = 0;; ++attempt) {
        int rc = wholeFileSystem ? Host().syncfs(fd) : Host().fdatasync(fd);
        if (rc == 0 || attempt == 1) return rc;
    }
}

void Report(UnnamedFile& f, int error) {
    if (f.reported) return;
    f.reported = true;
    std::string path = (f.folder->host == "/" ? "" : f.folder->host) + "/" + f.leaf;
    std::fprintf(stderr, "Delayed write failed: %s could not be written to the disk (%s)\n", path.c_str(),
                 std::strerror(error));
}

// The commit (unnamed_temporaries.h): data, then names, then the folders' entries.
bool CommitLocked(Registry& r) {
    if (r.committing) return true;
    r.committing = true;
    bool ok = true;
    std::vector<UnnamedRef> files;
    files.swap(r.group);
    r.groupBytes = 0;
    std::vector<UnnamedRef> kept;  // what could not be committed waits for the next commit
    auto due = [](const UnnamedRef& f) { return f->waiting && f->moved; };

    // 1. The data of every file, so that no name given below can point at less.
    std::vector<dev_t> failedDisks, syncedDisks;
    if (files.size() <= kFewFiles) {
        for (const UnnamedRef& f : files) {
            if (!due(f)) continue;
            if (SyncRetried(f->fd, false) != 0) {
                Report(*f, errno);
                failedDisks.push_back(f->folder->dev);
                kept.push_back(f);
            }
        }
    } else {
        for (const UnnamedRef& f : files) {
            if (!due(f)) continue;
            dev_t dev = f->folder->dev;
            bool seen = false;
            for (dev_t d : syncedDisks) seen = seen || d == dev;
            if (seen) continue;
            syncedDisks.push_back(dev);
            // The list of this run's temporaries goes to the disk before their names can.
            MakeTemporaryListDurableBefore(f->fd);
            if (SyncRetried(f->fd, true) != 0) {
                Report(*f, errno);
                failedDisks.push_back(dev);
            }
        }
    }

    // 2. The names. A name that another program took meanwhile stays its; ours goes, as a rename
    // without replace would have had it.
    for (const UnnamedRef& f : files) {
        if (!due(f)) continue;
        bool failedDisk = false;
        for (dev_t d : failedDisks) failedDisk = failedDisk || d == f->folder->dev;
        if (failedDisk) {
            if (std::find(kept.begin(), kept.end(), f) == kept.end()) kept.push_back(f);
            continue;
        }
        int rc = LinkDescriptor(r, f->fd, f->folder->fd, f->leaf.c_str());
        if (rc != 0 && errno != EEXIST) rc = LinkDescriptor(r, f->fd, f->folder->fd, f->leaf.c_str());
        if (rc == 0) {
            NoteEntryAdded(f->folder, f->leaf, false);
            AddFolderToSync(r, f->folder);
        } else if (errno == EEXIST) {
            NoteNamesStale(f->folder);
        } else {
            Report(*f, errno);
            kept.push_back(f);
            continue;
        }
        Unwait(r, *f);
    }

    // 3. The folders that got names: the files' own, and those that got a folder or a rename.
    std::vector<FolderRef> folders;
    folders.swap(r.foldersToSync);
    for (const FolderRef& folder : folders) {
        int fd = Host().openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        // A folder removed since has no names left to keep; one this process may not read
        // cannot be synced by it.
        if (fd < 0 && (errno == ENOENT || errno == EACCES)) continue;
        int rc = fd < 0 ? -1 : Host().fsync(fd);
        if (rc != 0 && fd >= 0) rc = Host().fsync(fd);
        int e = errno;
        if (fd >= 0) Host().close(fd);
        if (rc != 0) {
            std::fprintf(stderr, "Delayed write failed: the names in %s could not be written to the disk (%s)\n",
                         folder->host.c_str(), std::strerror(e));
            r.foldersToSync.push_back(folder);
            ok = false;
        }
    }

    for (const UnnamedRef& f : kept) {
        r.group.push_back(f);
        ok = false;
    }
    g_commitDue = !r.group.empty() || !r.foldersToSync.empty();
    r.committing = false;
    return ok;
}
}  // namespace

int CreateUnnamedTemporary(const FolderRef& folder, const std::string& leaf, int access, mode_t mode, UnnamedRef& out) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (Budget(r) < kLeastWorthwhile || r.refused.count(folder->dev)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    std::string key = KeyOf(folder, leaf);
    if (r.byKey.count(key)) {
        errno = EEXIST;
        return -1;
    }
    // Too many wait: the moved ones are committed, then the oldest get their names and let go of
    // their descriptors.
    if (r.byKey.size() >= r.budget && !r.group.empty()) CommitLocked(r);
    while (r.byKey.size() >= r.budget) {
        if (!r.closedFirst) {
            errno = EOPNOTSUPP;
            return -1;
        }
        UnnamedRef oldest = r.closedFirst->shared_from_this();
        if (!NameLocked(r, oldest)) {
            errno = EOPNOTSUPP;
            return -1;
        }
    }
    int fd = Host().openat(folder->fd, ".", O_TMPFILE | access | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            r.refused.insert(folder->dev);
            errno = EOPNOTSUPP;
        }
        return -1;
    }
    auto f = std::make_shared<UnnamedFile>();
    f->fd = fd;
    f->folder = folder;
    f->leaf = leaf;
    f->key = std::move(key);
    r.byKey.emplace(std::string_view(f->key), f);
    r.filter[FilterOf(leaf)]++;
    g_waiting++;
    out = f;
    return fd;
}

void NoteUnnamedWritten(const UnnamedRef& file, size_t bytes) {
    file->written.fetch_add(int64_t(bytes), std::memory_order_relaxed);
}

void UnnamedHandleClosed(const UnnamedRef& file) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    // A waiting file is always listed under its key (it leaves the list as it stops waiting).
    if (!file->waiting || file->inClosed || file->moved) return;
    file->closedPrev = r.closedLast;
    file->closedNext = nullptr;
    (r.closedLast ? r.closedLast->closedNext : r.closedFirst) = file.get();
    r.closedLast = file.get();
    file->inClosed = true;
}

UnnamedRef FindUnnamed(const FolderRef& folder, const std::string& leaf) {
    if (g_waiting == 0 || !folder) return nullptr;
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (r.filter[FilterOf(leaf)] == 0) return nullptr;
    // Files are mostly named in the order their handles closed (the extraction renames a group
    // in the order it wrote it): the oldest closed one is asked about first, without a key. The
    // same name in the same folder is the same key.
    if (UnnamedFile* oldest = r.closedFirst) {
        if (oldest->leaf == leaf && (oldest->folder == folder || oldest->folder->host == folder->host))
            return oldest->shared_from_this();
    }
    auto it = r.byKey.find(KeyOf(folder, leaf));
    return it == r.byKey.end() ? nullptr : it->second;
}

int MoveUnnamed(const UnnamedRef& file, const FolderRef& to, const std::string& toLeaf) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (!file->waiting) {
        errno = ENOENT;
        return -1;
    }
    std::string key = KeyOf(to, toLeaf);
    auto taken = r.byKey.find(key);
    if (taken != r.byKey.end() && taken->second != file) {
        errno = EEXIST;
        return -1;
    }
    // Out of the list of closed files and from under its old key, then listed under the new one.
    UnnamedRef keep = file;
    if (file->inClosed) {
        (file->closedPrev ? file->closedPrev->closedNext : r.closedFirst) = file->closedNext;
        (file->closedNext ? file->closedNext->closedPrev : r.closedLast) = file->closedPrev;
        file->closedPrev = file->closedNext = nullptr;
        file->inClosed = false;
    }
    auto old = r.byKey.find(file->key);
    if (old != r.byKey.end() && old->second == file) {
        r.byKey.erase(old);
        r.filter[FilterOf(file->leaf)]--;
    }
    file->folder = to;
    file->leaf = toLeaf;
    file->key = std::move(key);
    r.byKey.emplace(std::string_view(file->key), file);
    r.filter[FilterOf(file->leaf)]++;
    if (!file->moved) {
        file->moved = true;
        r.group.push_back(file);
        r.groupBytes += file->written.load(std::memory_order_relaxed);
        g_commitDue = true;
    }
    if (r.group.size() >= kGroupFiles || r.groupBytes >= kGroupBytes) CommitLocked(r);
    return 0;
}

int DescriptorOf(const UnnamedRef& file) { return file->fd; }

void DropUnnamed(const UnnamedRef& file) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    Unwait(r, *file);
}

bool NameUnnamed(const FolderRef& folder, std::string& leaf) {
    UnnamedRef f = FindUnnamed(folder, leaf);
    if (!f) return false;
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (!NameLocked(r, f)) return false;
    leaf = f->leaf;
    return true;
}

void NameUnnamedUnder(const std::string& folderHost) {
    if (g_waiting == 0) return;
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    std::vector<UnnamedRef> inside;
    bool movedInside = false;
    for (const auto& [key, f] : r.byKey) {
        const std::string& host = f->folder->host;
        if (host == folderHost || (host.size() > folderHost.size() && host.compare(0, folderHost.size(), folderHost) == 0 &&
                                   (host[folderHost.size()] == '/' || folderHost == "/"))) {
            if (f->moved) movedInside = true;
            else inside.push_back(f);
        }
    }
    if (movedInside) CommitLocked(r);
    for (const UnnamedRef& f : inside) NameLocked(r, f);
}

void NoteNameToCommit(const FolderRef& folder) {
    if (!folder) return;
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    AddFolderToSync(r, folder);
}

bool CommitWaitingNames() {
    if (!g_commitDue) return true;
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return CommitLocked(r);
}

}  // namespace w32
