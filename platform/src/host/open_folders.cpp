// The open folders of the path layer and the names of each, kept true (see open_folders.h).
#include "open_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "host_ops.h"
#include "machine.h"
#include "paths.h"
#include "w32/winerror.h"

namespace w32 {

// The queue that the open folders' watches report to, shared by the machine's open folders (each
// keeps it while it lives, to let its watch go). A watch is the folder's inode's, so two open
// folders of one inode share it; it is let go with the last of them.
struct FolderWatches {
    std::mutex lock;  // over byWatch; taken alone, never while destroying a folder
    int queue = -1;
    unsigned forks = 0;  // the process's count of forks when the queue was made
    std::unordered_map<int, std::vector<std::weak_ptr<OpenFolder>>> byWatch;

    ~FolderWatches() {
        if (queue >= 0) Host().close(queue);
    }
    bool Live() const;
};

namespace {

// The Win32 call this thread is in that resolves several paths (OnePathCall), and whether one of
// them has drained the queue yet.
thread_local unsigned t_pathCalls = 0;
thread_local bool t_pathCallDrained = false;

// Open folders kept at most; beyond that all are let go (callers keep what they hold).
const size_t kMostFolders = 64;
// What a watch reports: names made, removed and renamed, and the folder itself removed or moved.
const uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A child made by fork shares its parent's queue: it must neither read the parent's events nor
// let go of its watches, so it makes a queue of its own.
std::atomic<unsigned> g_forks{0};
const bool g_watchForks = ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); }) == 0;

// The machine's open folders, by drive letter and folded components.
struct OpenFolders {
    std::mutex lock;
    std::unordered_map<std::string, FolderRef> byKey;
    std::shared_ptr<FolderWatches> watches;
    bool noQueue = false;  // the host gave no queue: folders go unwatched
    // A call that only asks (PathUse::Look) about a folder its stat vouches for drains the queue
    // only once it needs the folder's names (a name not found exactly): until then this is set.
    bool drainOwed = false;
};

OpenFolders& State() { return Machine::Get().Context().Slot<OpenFolders>(); }

// The queue for folders opened now: made on first use, and made again in a forked child.
std::shared_ptr<FolderWatches> Watches(OpenFolders& state) {
    if (state.watches && state.watches->Live()) return state.watches;
    if (state.watches) {
        // Forked: the parent's queue and watches stay the parent's; this process's copy of the
        // queue goes, and so do the folders watched through it.
        {
            std::lock_guard<std::mutex> guard(state.watches->lock);
            Host().close(state.watches->queue);
            state.watches->queue = -1;
            state.watches->byWatch.clear();
        }
        state.watches.reset();
        state.byKey.clear();
        state.noQueue = false;
    }
    if (state.noQueue) return nullptr;
    auto w = std::make_shared<FolderWatches>();
    w->forks = g_forks.load(std::memory_order_relaxed);
    w->queue = Host().watchQueue(IN_NONBLOCK | IN_CLOEXEC);
    if (w->queue < 0) {
        state.noQueue = true;
        return nullptr;
    }
    state.watches = w;
    return w;
}

bool Watched(const OpenFolder& f) { return f.watch >= 0 && f.watches && f.watches->Live(); }

// Watches a folder just opened, through its descriptor (the very folder, whatever its path
// leads to now).
void Watch(OpenFolders& state, const FolderRef& f) {
    std::shared_ptr<FolderWatches> w = Watches(state);
    if (!w) return;
    std::string self = "/proc/self/fd/" + std::to_string(f->fd);
    int watch = Host().watchFolder(w->queue, self.c_str(), kWatchMask);
    if (watch < 0) return;
    std::lock_guard<std::mutex> guard(w->lock);
    w->byWatch[watch].push_back(f);
    f->watches = std::move(w);
    f->watch = watch;
}

// Is the folder still what its host path leads to?
bool Check(const OpenFolder& f) {
    struct stat st;
    // A drive's folder may itself be reached through a link; below it every component was a
    // real folder when it was opened, and a component replaced since leads to another inode.
    return Host().fstatat(AT_FDCWD, f.host.c_str(), &st, f.isRoot ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == f.dev && st.st_ino == f.ino;
}

FolderRef Adopt(OpenFolders& state, int fd, std::string host, bool isRoot, bool parentChainWatched) {
    struct stat st;
    if (Host().fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        Host().close(fd);
        return nullptr;
    }
    auto f = std::make_shared<OpenFolder>();
    f->fd = fd;
    f->host = std::move(host);
    f->isRoot = isRoot;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->isMachine = Machine::Get().IsMachineFolder(st.st_dev, st.st_ino);
    Watch(state, f);
    f->chainWatched = parentChainWatched && Watched(*f);
    return f;
}

// Opens a folder below an open one; O_PATH when it may be searched but not read.
int OpenBelow(int parent, const std::string& name) {
    int fd = Host().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = Host().openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

void ReadNames(OpenFolder& f) {
    f.byFolded.Clear();
    f.namesRead = true;
    int fd = Host().openat(f.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder that cannot be read: only exact names are found
    DIR* d = Host().fdopendir(fd);
    if (!d) {
        Host().close(fd);
        return;
    }
    while (struct dirent* e = Host().readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        f.byFolded.Add(FoldName(name), name, e->d_type == DT_DIR, e->d_type != DT_UNKNOWN);
    }
    Host().closedir(d);
}

// The names are true while the watch reports every change to them; a folder without one has
// them read again whenever they are needed.
bool NamesCurrent(const OpenFolder& f) { return f.namesRead && Watched(f); }

// It and every folder above it to its drive's are watched: the drained queue says whether it was
// moved, removed or replaced (no call needs to check it by its path), and its names, once read,
// are kept true.
bool VouchedByWatches(const OpenFolder& f) { return f.chainWatched && Watched(f); }

// The entry of that name as the folder's names have it; null when there is none.
const OpenFolder::Name* LookupName(OpenFolder& f, const std::string& name) {
    if (!NamesCurrent(f)) ReadNames(f);
    return f.byFolded.Find(FoldName(name));
}

void Forget(OpenFolder& f, const std::string& name);

// Applies what the watches reported since the last call: names made, removed or renamed by
// anyone (this process's own changes are applied again, to the same effect: the last report of
// each name is its state now). A folder moved or removed, or one whose entry that is a folder
// was, lets every open folder go (paths below it now lead elsewhere).
void Drain(OpenFolders& state) {
    state.drainOwed = false;
    std::shared_ptr<FolderWatches> w = Watches(state);
    if (!w) return;
    alignas(struct inotify_event) char buffer[16384];
    bool letGo = false;
    for (;;) {
        ssize_t n = Host().read(w->queue, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN) {
                // Reports that could not be read: nothing the watches said can be relied on.
                std::lock_guard<std::mutex> guard(w->lock);
                for (auto& [watch, folders] : w->byWatch)
                    for (auto& weak : folders)
                        if (FolderRef f = weak.lock()) f->namesRead = false;
                letGo = true;
            }
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + e->len);
            std::vector<FolderRef> folders;
            {
                std::lock_guard<std::mutex> guard(w->lock);
                if (e->mask & IN_Q_OVERFLOW) {
                    // Reports were lost: every folder's names are read again.
                    for (auto& [watch, list] : w->byWatch)
                        for (auto& weak : list)
                            if (FolderRef f = weak.lock()) folders.push_back(f);
                } else {
                    auto it = w->byWatch.find(e->wd);
                    if (it == w->byWatch.end()) continue;
                    for (auto& weak : it->second)
                        if (FolderRef f = weak.lock()) folders.push_back(f);
                    if (e->mask & IN_IGNORED) w->byWatch.erase(it);  // the folder is gone (or unmounted)
                }
            }
            if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                for (auto& f : folders) {
                    f->namesRead = false;
                    if (e->mask & IN_IGNORED) f->watch = -1;
                }
                letGo = true;
                continue;
            }
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) letGo = true;
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))) letGo = true;
            if (e->len == 0) continue;
            std::string name(e->name);  // NUL-padded
            for (auto& f : folders) {
                if (!f->namesRead) continue;
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    f->byFolded.Set(FoldName(name), name, (e->mask & IN_ISDIR) != 0, true);
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    Forget(*f, name);
            }
        }
        if (size_t(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) break;  // the queue is empty
    }
    if (letGo) state.byKey.clear();
}

FolderRef FindFolderLocked(OpenFolders& state, char letter, const std::string& root, const std::vector<std::string>& parts,
                           size_t count, PathUse use, DWORD& error, const std::string& key) {
    auto& folders = state.byKey;
    auto it = folders.find(key);
    if (it != folders.end() && use == PathUse::Look && state.drainOwed && !VouchedByWatches(*it->second)) {
        if (Check(*it->second)) return it->second;  // its names wait for the drain (FindEntry)
    }
    if (state.drainOwed) {
        Drain(state);
        it = folders.find(key);
    }
    if (it != folders.end()) {
        OpenFolder& f = *it->second;
        // The watches reported nothing that moved it or a folder above it.
        if (VouchedByWatches(f)) return it->second;
        if (Check(f)) return it->second;
        // Renamed, removed or replaced: found afresh below, and so is every folder found through it.
        for (auto k = folders.begin(); k != folders.end();)
            k = k->first.size() > key.size() && k->first.compare(0, key.size() + 1, key + "\\") == 0 ? folders.erase(k)
                                                                                                  : std::next(k);
        folders.erase(key);
    }
    FolderRef folder;
    if (count == 0) {
        std::string host = root.empty() ? "/" : root;
        int fd = Host().openat(AT_FDCWD, host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = Host().openat(AT_FDCWD, host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) folder = Adopt(state, fd, host, true, true);
    } else {
        // The parent as its watch keeps it will do: this folder is checked as it is opened.
        FolderRef parent =
            FindFolderLocked(state, letter, root, parts, count - 1, PathUse::Act, error, FolderKey(letter, parts, count - 1));
        if (!parent) return nullptr;
        std::string name = parts[count - 1];
        if (parent->isMachine && Machine::IsOwnFileName(FoldName(name))) {
            error = ERROR_ACCESS_DENIED;  // no drive reaches the machine's own files
            return nullptr;
        }
        struct stat st;
        if (Host().fstatat(parent->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            if (const OpenFolder::Name* n = LookupName(*parent, name)) name = n->onDisk;
        int fd = OpenBelow(parent->fd, name);  // a link or a file is no folder here
        if (fd >= 0)
            folder = Adopt(state, fd, parent->host == "/" ? "/" + name : parent->host + "/" + name, false, parent->chainWatched);
    }
    if (!folder) {
        error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    if (folders.size() >= kMostFolders) folders.clear();
    folders[key] = folder;
    return folder;
}

// After a change of the platform's own: names that the watch keeps true take it at once (its
// report, applied later, changes nothing); names without a watch are read again when needed.
void Noted(OpenFolder& f) {
    if (!Watched(f)) f.namesRead = false;
}

void Forget(OpenFolder& f, const std::string& name) {
    std::string folded = FoldName(name);
    const OpenFolder::Name* e = f.byFolded.Find(folded);
    if (e && e->onDisk == name) f.byFolded.Erase(folded);
}

}  // namespace

OnePathCall::OnePathCall() {
    if (t_pathCalls++ == 0) t_pathCallDrained = false;
}
OnePathCall::~OnePathCall() { --t_pathCalls; }

bool FolderWatches::Live() const { return queue >= 0 && forks == g_forks.load(std::memory_order_relaxed); }

OpenFolder::~OpenFolder() {
    if (watches && watch >= 0) {
        std::lock_guard<std::mutex> guard(watches->lock);
        auto it = watches->byWatch.find(watch);
        if (it != watches->byWatch.end()) {
            auto& list = it->second;
            for (auto k = list.begin(); k != list.end();) k = k->expired() ? list.erase(k) : std::next(k);
            // The last open folder of that inode lets the watch go (never a forked parent's).
            if (list.empty()) {
                watches->byWatch.erase(it);
                if (watches->Live()) Host().unwatchFolder(watches->queue, watch);
            }
        }
    }
    if (fd >= 0) Host().close(fd);
}

std::string FolderKey(char letter, const std::vector<std::string>& parts, size_t count) {
    std::string key(1, letter);
    for (size_t i = 0; i < count; ++i) key += "\\" + FoldName(parts[i]);
    return key;
}

FolderRef FindFolder(char letter, const std::string& root, const std::vector<std::string>& parts, size_t count,
                     PathUse use, DWORD& error, const std::string& key) {
    OpenFolders& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Drained before anything the watches vouch for is used: once per call.
    if (t_pathCalls == 0 || !t_pathCallDrained) state.drainOwed = true;
    t_pathCallDrained = t_pathCalls > 0;
    if (key.empty()) return FindFolderLocked(state, letter, root, parts, count, use, error, FolderKey(letter, parts, count));
    return FindFolderLocked(state, letter, root, parts, count, use, error, key);
}

FolderEntry FindEntry(const FolderRef& folder, const std::string& name, PathUse use) {
    FolderEntry entry;
    // A folder whose names the watches keep true is asked through them (drained by FindFolder):
    // a missing name costs no call at all. Any other is asked with an exact lstat first.
    OpenFolders& state = State();
    std::unique_lock<std::mutex> guard(state.lock);
    if (use == PathUse::Look && !VouchedByWatches(*folder)) {
        guard.unlock();
        if (Host().fstatat(folder->fd, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.exists = entry.haveStat = true;
            entry.isDirectory = S_ISDIR(entry.st.st_mode);
            entry.name = name;
            return entry;
        }
        guard.lock();
    }
    if (state.drainOwed) Drain(state);
    const OpenFolder::Name* n = LookupName(*folder, name);
    if (!n) return entry;
    entry.name = n->onDisk;
    if (use == PathUse::Act && n->kindKnown) {
        entry.exists = true;
        entry.isDirectory = n->isDirectory;
        return entry;
    }
    if (Host().fstatat(folder->fd, entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    entry.exists = entry.haveStat = true;
    entry.isDirectory = S_ISDIR(entry.st.st_mode);
    return entry;
}

void NoteEntryAdded(const FolderRef& folder, const std::string& name, bool isDirectory) {
    std::lock_guard<std::mutex> guard(State().lock);
    if (!folder->namesRead) return;
    folder->byFolded.Set(FoldName(name), name, isDirectory, true);
    Noted(*folder);
}

void NoteEntryRemoved(const FolderRef& folder, const std::string& name, bool isDirectory) {
    OpenFolders& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (isDirectory) state.byKey.clear();  // open folders below it are gone or elsewhere
    if (!folder->namesRead) return;
    Forget(*folder, name);
    Noted(*folder);
}

void NoteEntryMoved(const FolderRef& from, const std::string& fromName, const FolderRef& to, const std::string& toName,
                    bool isDirectory) {
    OpenFolders& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (isDirectory) state.byKey.clear();
    if (from->namesRead) Forget(*from, fromName);
    if (to->namesRead) to->byFolded.Set(FoldName(toName), toName, isDirectory, true);
    Noted(*from);
    Noted(*to);
}

void NoteNamesStale(const FolderRef& folder) {
    std::lock_guard<std::mutex> guard(State().lock);
    folder->namesRead = false;
}

}  // namespace w32
