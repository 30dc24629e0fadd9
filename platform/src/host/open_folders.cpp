// The open folders of the path layer and the names of each, kept true (see open_folders.h).
#include "open_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <unordered_map>

#include "host_ops.h"
#include "machine.h"
#include "paths.h"
#include "w32/winerror.h"

namespace w32 {
namespace {

// How long a check of a folder is relied on by the calls that act in it.
const double kTrustSeconds = 0.050;
// Open folders kept at most; beyond that all are let go (callers keep what they hold).
const size_t kMostFolders = 64;

// The machine's open folders, by drive letter and folded components.
struct OpenFolders {
    std::mutex lock;
    std::unordered_map<std::string, FolderRef> byKey;
};

OpenFolders& State() { return Machine::Get().Context().Slot<OpenFolders>(); }

double Now() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);  // answered without entering the kernel
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}


// Is the folder still what its host path leads to? Takes its time along.
bool Check(OpenFolder& f) {
    struct stat st;
    // A drive's folder may itself be reached through a link; below it every component was a
    // real folder when it was opened, and a component replaced since leads to another inode.
    if (Host().fstatat(AT_FDCWD, f.host.c_str(), &st, f.isRoot ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != f.dev || st.st_ino != f.ino)
        return false;
    f.mtime = st.st_mtim;
    f.checkedAt = Now();
    return true;
}

FolderRef Adopt(int fd, std::string host, bool isRoot) {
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
    f->mtime = st.st_mtim;
    f->checkedAt = Now();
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
    f.namesTime = f.mtime;
    int fd = Host().openat(f.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder that cannot be read: only exact names are found
    struct stat st;
    // The time before the names: a change made while they are read shows as a newer time.
    if (Host().fstat(fd, &st) == 0) f.mtime = f.namesTime = st.st_mtim;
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

bool NamesCurrent(const OpenFolder& f) { return f.namesRead && SameTime(f.namesTime, f.mtime); }

// The entry of that name as the folder's names have it, read again when the folder changed
// since they were read; null when there is none.
const OpenFolder::Name* LookupName(OpenFolder& f, const std::string& name) {
    if (!NamesCurrent(f)) ReadNames(f);
    return f.byFolded.Find(FoldName(name));
}

FolderRef FindFolderLocked(std::unordered_map<std::string, FolderRef>& folders, char letter, const std::string& root,
                           const std::vector<std::string>& parts, size_t count, PathUse use, DWORD& error,
                           const std::string& key) {
    auto it = folders.find(key);
    if (it != folders.end()) {
        OpenFolder& f = *it->second;
        if (use == PathUse::Act && Now() - f.checkedAt < kTrustSeconds) return it->second;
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
        if (fd >= 0) folder = Adopt(fd, host, true);
    } else {
        // The parent as recently checked will do: this folder is checked as it is opened.
        FolderRef parent =
            FindFolderLocked(folders, letter, root, parts, count - 1, PathUse::Act, error, FolderKey(letter, parts, count - 1));
        if (!parent) return nullptr;
        std::string name = parts[count - 1];
        struct stat st;
        if (Host().fstatat(parent->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            if (const OpenFolder::Name* n = LookupName(*parent, name)) name = n->onDisk;
        int fd = OpenBelow(parent->fd, name);  // a link or a file is no folder here
        if (fd >= 0) folder = Adopt(fd, parent->host == "/" ? "/" + name : parent->host + "/" + name, false);
    }
    if (!folder) {
        error = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    if (folders.size() >= kMostFolders) folders.clear();
    folders[key] = folder;
    return folder;
}


// After a change of the platform's own: if the names were true before it, they stay true with
// the folder's new time; otherwise they are read again when next needed.
void Noted(OpenFolder& f, bool wasCurrent) {
    struct stat st;
    if (wasCurrent && Host().fstat(f.fd, &st) == 0)
        f.mtime = f.namesTime = st.st_mtim;
    else
        f.namesRead = false;
}

void Forget(OpenFolder& f, const std::string& name) {
    std::string folded = FoldName(name);
    const OpenFolder::Name* e = f.byFolded.Find(folded);
    if (e && e->onDisk == name) f.byFolded.Erase(folded);
}

}  // namespace

OpenFolder::~OpenFolder() {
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
    if (key.empty()) return FindFolderLocked(state.byKey, letter, root, parts, count, use, error, FolderKey(letter, parts, count));
    return FindFolderLocked(state.byKey, letter, root, parts, count, use, error, key);
}

FolderEntry FindEntry(const FolderRef& folder, const std::string& name, PathUse use) {
    FolderEntry entry;
    if (use == PathUse::Look && Host().fstatat(folder->fd, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.exists = entry.haveStat = true;
        entry.isDirectory = S_ISDIR(entry.st.st_mode);
        entry.name = name;
        return entry;
    }
    std::lock_guard<std::mutex> guard(State().lock);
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
    bool wasCurrent = NamesCurrent(*folder);
    folder->byFolded.Set(FoldName(name), name, isDirectory, true);
    Noted(*folder, wasCurrent);
}

void NoteEntryRemoved(const FolderRef& folder, const std::string& name, bool isDirectory) {
    OpenFolders& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (isDirectory) state.byKey.clear();  // open folders below it are gone or elsewhere
    if (!folder->namesRead) return;
    bool wasCurrent = NamesCurrent(*folder);
    Forget(*folder, name);
    Noted(*folder, wasCurrent);
}

void NoteEntryMoved(const FolderRef& from, const std::string& fromName, const FolderRef& to, const std::string& toName,
                    bool isDirectory) {
    OpenFolders& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (isDirectory) state.byKey.clear();
    bool fromCurrent = NamesCurrent(*from), toCurrent = NamesCurrent(*to);
    if (from->namesRead) Forget(*from, fromName);
    if (to->namesRead) to->byFolded.Set(FoldName(toName), toName, isDirectory, true);
    // One look at the time serves both sides of a move within one folder.
    if (from->namesRead) Noted(*from, fromCurrent);
    if (to != from && to->namesRead) Noted(*to, toCurrent);
}

void NoteNamesStale(const FolderRef& folder) {
    std::lock_guard<std::mutex> guard(State().lock);
    folder->namesRead = false;
}

}  // namespace w32
