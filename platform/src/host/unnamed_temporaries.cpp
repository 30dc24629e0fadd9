// The temporary files that wait without a name for their rename, and the group commit that gives
// them their final names on the disk (unnamed_temporaries.h).
#include "unnamed_temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host_ops.h"
#include "machine.h"
#include "paths.h"
#include "temporaries.h"
#include "waits.h"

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
    bool handed = false;  // its group is being committed on the committer's thread
    std::atomic<bool> handleOpen{true};  // a handle uses its descriptor
    std::atomic<int64_t> written{0};  // bytes written through its handle
    UnnamedFile* closedPrev = nullptr;  // in the registry's list of closed files
    UnnamedFile* closedNext = nullptr;

    ~UnnamedFile() {
        if (fd >= 0) Host().close(fd);
    }
};

namespace {

// One commit's work (unnamed_temporaries.h): its files and folders, and what became of each.
// Made and applied under the registry's lock; done by system calls alone (CommitGroup), on this
// thread or on the committer's.
struct Group {
    std::vector<UnnamedRef> files;
    std::vector<FolderRef> folders;  // named since the last commit; the files' own are added as they are linked
    bool wholeFileSystems = false;   // the data synced per file system rather than per file
    std::vector<int> fileErrors;     // per file: 0 linked, EEXIST another program's name, else why not
    std::vector<dev_t> failedDisks;  // whose data could not be synced (told once, by their first file)
    std::vector<int> folderErrors;   // per folder: 0 synced
};

// The committer: a group is handed to its own thread, which syncs, links and syncs again while
// the caller goes on (GroupDue says when); a full group waits for the one before it. Whoever
// needs what it holds (a commit, a file of its group) waits for it.
struct Committer {
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    bool busy = false;  // `group` is handed and not done yet
    std::atomic<bool> idle{true};  // not busy, for a look without the lock
    Group group;
    std::thread thread;
};

// Descriptors the waiting files may hold at most, and those left to everything else.
const rlim_t kMostWaiting = 16384;
const rlim_t kKeptFree = 1024;
// Fewer than this to spare, and the files are made with names as before.
const size_t kLeastWorthwhile = 64;
// A group goes to the committer once it holds this many files or bytes, after the group the
// committer holds if it is still busy with one.
const size_t kGroupFiles = 4096;
const int64_t kGroupBytes = 64 << 20;
// A group this large goes to the committer as soon as it is idle: the last group, which the
// process's end commits on its own thread, stays small.
const size_t kEagerFiles = 512;
const int64_t kEagerBytes = 16 << 20;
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
    std::map<dev_t, size_t> nameMax;  // the longest name each file system takes, in bytes
    bool limitKnown = false;
    size_t budget = 0;
    std::atomic<bool> emptyPathRefused{false};  // linkat(fd, "", AT_EMPTY_PATH) is not allowed to this process
    // How many waiting files have a name of each filter value: most names asked about (every
    // path call asks) are no waiting file's, and are told so without building the key.
    std::vector<uint16_t> filter = std::vector<uint16_t>(size_t(1) << 16);
    // The files moved to their final names since the last commit, in the order moved, and what
    // they hold; the folders that got a name on the disk since then.
    std::vector<UnnamedRef> group;
    int64_t groupBytes = 0;
    std::vector<FolderRef> foldersToSync;
    bool committing = false;
    Committer* committer = nullptr;  // made for the first group handed over; let go (never used) in a forked child
    unsigned committerForks = 0;     // the process's count of forks when it was made

    ~Registry();
};

// Whether any file waits, on any machine: the path calls skip the registry while none does.
std::atomic<size_t> g_waiting{0};
// Whether a commit has anything to do (files moved, folders named), on any machine.
std::atomic<bool> g_commitDue{false};

// A child made by fork has no committer thread: it makes its own.
std::atomic<unsigned> g_forks{0};
const bool g_watchForks = ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); }) == 0;

bool FinishHanded(Registry& r);

// The machine closes: the files still waiting go with their descriptors.
Registry::~Registry() {
    if (committer && committerForks == g_forks.load(std::memory_order_relaxed)) {
        {
            std::lock_guard<std::mutex> guard(committer->lock);
            committer->stopping = true;
        }
        committer->changed.notify_all();
        committer->thread.join();  // after the group it holds, if any
        delete committer;
    }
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
int LinkDescriptor(std::atomic<bool>& emptyPathRefused, int fd, int dirfd, const char* name) {
    int refusal = 0;
    if (!emptyPathRefused) {
        if (Host().linkat(fd, "", dirfd, name, AT_EMPTY_PATH) == 0) return 0;
        // Older kernels allow this form only to privileged processes; the /proc form says whether
        // it was that or the target.
        if (errno != ENOENT && errno != EPERM) return -1;
        refusal = errno;
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    int rc = Host().linkat(AT_FDCWD, proc, dirfd, name, AT_SYMLINK_FOLLOW);
    if (rc == 0 && refusal) emptyPathRefused = true;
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
    if (LinkDescriptor(r.emptyPathRefused, f->fd, f->folder->fd, f->leaf.c_str()) != 0) {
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

// The commit's system calls (unnamed_temporaries.h): data, then names, then the folders'
// entries. It touches nothing but the group and its files' descriptors, which nobody else uses
// while it runs; a file linked under its name lets go of its descriptor at once.
void CommitGroup(Group& g, std::atomic<bool>& emptyPathRefused) {
    g.fileErrors.assign(g.files.size(), 0);
    // 1. The data of every file, so that no name given below can point at less.
    std::vector<std::pair<dev_t, int>> failedDisks;  // and why
    auto failedDisk = [&](dev_t dev) {
        for (const auto& [d, e] : failedDisks)
            if (d == dev) return e;
        return 0;
    };
    if (!g.wholeFileSystems) {
        for (const UnnamedRef& f : g.files)
            if (!failedDisk(f->folder->dev) && SyncRetried(f->fd, false) != 0)
                failedDisks.push_back({f->folder->dev, errno ? errno : EIO});
    } else {
        std::vector<dev_t> synced;
        for (const UnnamedRef& f : g.files) {
            dev_t dev = f->folder->dev;
            if (std::find(synced.begin(), synced.end(), dev) != synced.end()) continue;
            synced.push_back(dev);
            if (SyncRetried(f->fd, true) != 0) failedDisks.push_back({dev, errno ? errno : EIO});
        }
    }
    for (const auto& failed : failedDisks) g.failedDisks.push_back(failed.first);
    // 2. The names. A name that another program took meanwhile stays its; ours goes, as a rename
    // without replace would have had it.
    for (size_t i = 0; i < g.files.size(); ++i) {
        UnnamedFile& f = *g.files[i];
        if (int e = failedDisk(f.folder->dev)) g.fileErrors[i] = e;
        if (g.fileErrors[i]) continue;
        int rc = LinkDescriptor(emptyPathRefused, f.fd, f.folder->fd, f.leaf.c_str());
        if (rc != 0 && errno != EEXIST) rc = LinkDescriptor(emptyPathRefused, f.fd, f.folder->fd, f.leaf.c_str());
        if (rc != 0) {
            g.fileErrors[i] = errno ? errno : EIO;
            if (errno != EEXIST) continue;
        } else {
            bool listed = false;
            for (const FolderRef& folder : g.folders) listed = listed || folder == f.folder || folder->host == f.folder->host;
            if (!listed) g.folders.push_back(f.folder);
        }
        // Named, or another program's name stands there: done with its descriptor, unless a
        // handle still uses it.
        if (!f.handleOpen.load(std::memory_order_acquire)) {
            Host().close(f.fd);
            f.fd = -1;
        }
    }
    // 3. The folders that got names: the files' own, and those that got a folder or a rename.
    g.folderErrors.assign(g.folders.size(), 0);
    for (size_t i = 0; i < g.folders.size(); ++i) {
        int fd = Host().openat(g.folders[i]->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        // A folder removed since has no names left to keep; one this process may not read
        // cannot be synced by it.
        if (fd < 0 && (errno == ENOENT || errno == EACCES)) continue;
        int rc = fd < 0 ? -1 : Host().fsync(fd);
        if (rc != 0 && fd >= 0) rc = Host().fsync(fd);
        int e = errno;
        if (fd >= 0) Host().close(fd);
        if (rc != 0) g.folderErrors[i] = e ? e : EIO;
    }
}

// Takes what waits into a group to commit: the files moved to their names and the folders named.
Group TakeGroup(Registry& r) {
    Group g;
    g.files.swap(r.group);
    r.groupBytes = 0;
    g.folders.swap(r.foldersToSync);
    // A file let go (or named) since it was moved has nothing left to commit.
    g.files.erase(std::remove_if(g.files.begin(), g.files.end(), [](const UnnamedRef& f) { return !(f->waiting && f->moved); }),
                  g.files.end());
    g.wholeFileSystems = g.files.size() > kFewFiles;
    if (g.wholeFileSystems) {
        // The list of this run's temporaries goes to the disk before their names can.
        std::vector<dev_t> seen;
        for (const UnnamedRef& f : g.files) {
            if (std::find(seen.begin(), seen.end(), f->folder->dev) != seen.end()) continue;
            seen.push_back(f->folder->dev);
            MakeTemporaryListDurableBefore(f->fd);
        }
    }
    return g;
}

// Applies what a commit did to the registry and the folders' names; what it could not do waits
// for the next commit. False when something could not be made durable.
bool ApplyGroup(Registry& r, Group& g) {
    bool ok = true;
    for (size_t i = 0; i < g.files.size(); ++i) {
        const UnnamedRef& f = g.files[i];
        f->handed = false;
        if (!(f->waiting && f->moved)) continue;
        int e = g.fileErrors[i];
        if (e == 0) {
            NoteEntryAdded(f->folder, f->leaf, false);
        } else if (e == EEXIST) {
            NoteNamesStale(f->folder);
        } else {
            // A disk that failed is told once, by its first file; the others wait with it.
            bool diskFailed = std::find(g.failedDisks.begin(), g.failedDisks.end(), f->folder->dev) != g.failedDisks.end();
            bool told = false;
            for (size_t k = 0; diskFailed && k < i && !told; ++k) told = g.files[k]->folder->dev == f->folder->dev;
            if (!told) Report(*f, e);
            r.group.push_back(f);
            r.groupBytes += f->written.load(std::memory_order_relaxed);
            ok = false;
            continue;
        }
        Unwait(r, *f);
    }
    for (size_t i = 0; i < g.folders.size(); ++i) {
        if (!g.folderErrors[i]) continue;
        std::fprintf(stderr, "Delayed write failed: the names in %s could not be written to the disk (%s)\n",
                     g.folders[i]->host.c_str(), std::strerror(g.folderErrors[i]));
        AddFolderToSync(r, g.folders[i]);
        ok = false;
    }
    g_commitDue = !r.group.empty() || !r.foldersToSync.empty();
    return ok;
}

void CommitterMain(Committer* c, std::atomic<bool>* emptyPathRefused) {
    std::unique_lock<std::mutex> guard(c->lock);
    for (;;) {
        c->changed.wait(guard, [c] { return c->busy || c->stopping; });
        if (!c->busy) return;
        guard.unlock();
        CommitGroup(c->group, *emptyPathRefused);
        guard.lock();
        c->busy = false;
        c->idle.store(true, std::memory_order_release);
        c->changed.notify_all();
    }
}

// The committer of this process, made on first use (and again in a forked child, whose parent's
// thread does not exist here). Null when no thread can be made.
Committer* CommitterOf(Registry& r) {
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (r.committer && r.committerForks != forks) {
        // Forked: the parent's committer and its lock stay the parent's. A group it held is
        // committed again here (names it gave already are found taken, which lets the file go).
        for (const UnnamedRef& f : r.committer->group.files)
            if (f->handed) {
                f->handed = false;
                r.group.push_back(f);
            }
        r.committer = nullptr;  // let go, never used: its thread is not in this process
    }
    if (!r.committer) {
        auto c = std::make_unique<Committer>();
        try {
            c->thread = std::thread(CommitterMain, c.get(), &r.emptyPathRefused);
        } catch (const std::system_error&) {
            return nullptr;
        }
        r.committer = c.release();
        r.committerForks = forks;
    }
    return r.committer;
}

// Waits for the group the committer holds, if any, and applies what it did.
bool FinishHanded(Registry& r) {
    Committer* c = r.committer;
    if (!c || r.committerForks != g_forks.load(std::memory_order_relaxed)) return true;
    std::unique_lock<std::mutex> guard(c->lock);
    if (c->group.files.empty() && c->group.folders.empty() && !c->busy) return true;
    if (c->busy) {
        guard.unlock();
        BeforeWaiting();
        guard.lock();
        c->changed.wait(guard, [c] { return !c->busy; });
    }
    Group done = std::move(c->group);
    c->group = Group();
    guard.unlock();
    return ApplyGroup(r, done);
}

// Whether the group goes to the committer now: a full one always, a large one when the committer
// has nothing to do.
bool GroupDue(const Registry& r) {
    if (r.group.size() >= kGroupFiles || r.groupBytes >= kGroupBytes) return true;
    if (r.group.size() < kEagerFiles && r.groupBytes < kEagerBytes) return false;
    return !r.committer || r.committer->idle.load(std::memory_order_acquire);
}

// A full group: handed to the committer (after the one it holds), or committed here when there
// is no committer.
void HandOff(Registry& r) {
    FinishHanded(r);
    Committer* c = CommitterOf(r);
    if (!c) {
        CommitLocked(r);
        return;
    }
    Group g = TakeGroup(r);
    for (const UnnamedRef& f : g.files) f->handed = true;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        c->group = std::move(g);
        c->busy = true;
        c->idle.store(false, std::memory_order_relaxed);
    }
    c->changed.notify_all();
    g_commitDue = true;
}

// The commit, on this thread, of all that waits (the committer's group first).
bool CommitLocked(Registry& r) {
    if (r.committing) return true;
    r.committing = true;
    // What the committer could not do is back among what waits, and is tried again here: the
    // answer is whether all is durable now.
    FinishHanded(r);
    Group g = TakeGroup(r);
    CommitGroup(g, r.emptyPathRefused);
    bool ok = ApplyGroup(r, g);
    r.committing = false;
    return ok;
}
}  // namespace

// Whether the folder's file system takes `leaf` as a name: a waiting file gets its name on the
// disk only with its group's commit, too late to refuse it, so a name longer than the file
// system's limit is refused here (ENAMETOOLONG), as creating or renaming the file would refuse it.
// The limit is asked once for each file system.
bool NameFits(Registry& r, const FolderRef& folder, const std::string& leaf) {
    auto it = r.nameMax.find(folder->dev);
    if (it == r.nameMax.end()) {
        long n = ::fpathconf(folder->fd, _PC_NAME_MAX);
        it = r.nameMax.emplace(folder->dev, n > 0 ? size_t(n) : size_t(NAME_MAX)).first;
    }
    if (leaf.size() <= it->second) return true;
    errno = ENAMETOOLONG;
    return false;
}

int CreateUnnamedTemporary(const FolderRef& folder, const std::string& leaf, int access, mode_t mode, UnnamedRef& out) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (Budget(r) < kLeastWorthwhile || r.refused.count(folder->dev)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!NameFits(r, folder, leaf)) return -1;
    std::string key = KeyOf(folder, leaf);
    if (r.byKey.count(key)) {
        errno = EEXIST;
        return -1;
    }
    // Too many wait: the moved ones are committed, then the oldest get their names and let go of
    // their descriptors.
    if (r.byKey.size() >= r.budget && (!r.group.empty() || r.committer)) CommitLocked(r);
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
    file->handleOpen.store(false, std::memory_order_release);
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
    if (file->handed) FinishHanded(r);  // its name is being given: that comes first
    // A full group goes to the committer before this file joins the next one, so the caller may
    // still use the file's descriptor after the move.
    if (!file->moved && GroupDue(r)) HandOff(r);
    if (!file->waiting) {
        errno = ENOENT;
        return -1;
    }
    if (!NameFits(r, to, toLeaf)) return -1;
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
    return 0;
}

bool StillUnnamed(const UnnamedRef& file) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (file->handed) FinishHanded(r);
    return file->waiting;
}

int DescriptorOf(const UnnamedRef& file) { return file->fd; }

void DropUnnamed(const UnnamedRef& file) {
    Registry& r = Reg();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    if (file->handed) FinishHanded(r);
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
