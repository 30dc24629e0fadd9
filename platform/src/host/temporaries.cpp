// The lists of temporary names, kept per process in the machine folder, and their removal once
// the process that made them is gone.
#include "temporaries.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host_ops.h"
#include "machine.h"

namespace w32 {
namespace {

const char kFolder[] = "/.temporaries";
const char kLock[] = "/.temporaries/lock";
const char kListPrefix[] = "run-";

// This process's id, asked of the kernel once (and once more in a child made by fork), since a
// temporary is recorded for every file the extraction writes.
pid_t g_thisProcess = 0;
pid_t ThisProcess() {
    static const bool watchForks = ::pthread_atfork(nullptr, nullptr, [] { g_thisProcess = 0; }) == 0;
    (void)watchForks;
    if (g_thisProcess == 0) g_thisProcess = ::getpid();
    return g_thisProcess;
}

// This process's list. A child made by fork shares its parent's open files and locks, so it
// keeps its own list, made on its first temporary; it never touches its parent's.
struct RunList {
    std::mutex mutex;
    pid_t owner = 0;
    std::string root;
    std::string path;
    int listFd = -1;
    int lockFd = -1;
    std::set<std::string> held;  // the names on the list and not struck
    bool unsynced = false;       // lines written since the list was last made durable
    bool nameDurable = false;    // the list's name (and its folder's) made durable

    ~RunList() { Drop(); }

    void Drop() {
        if (owner == ThisProcess()) {
            if (listFd >= 0) Host().unlink(path.c_str());
            if (listFd >= 0) Host().close(listFd);
            if (lockFd >= 0) Host().close(lockFd);
        }
        owner = 0;
        listFd = lockFd = -1;
        path.clear();
        root.clear();
        held.clear();
        unsynced = nameDurable = false;
    }

    // Opens the lock file (and makes the folder) for this process and machine; false when the
    // machine folder does not allow it, and then nothing is recorded.
    bool OpenLock(const std::string& machineRoot) {
        if (owner != ThisProcess() || root != machineRoot) {
            if (owner == ThisProcess()) {
                Drop();
            } else {
                // Inherited through fork: the parent's list stays its own (closing these copies
                // leaves the parent's lock in place).
                if (listFd >= 0) Host().close(listFd);
                if (lockFd >= 0) Host().close(lockFd);
            }
            owner = ThisProcess();
            root = machineRoot;
            listFd = lockFd = -1;
            path.clear();
            held.clear();
            unsynced = nameDurable = false;
        }
        if (lockFd >= 0) return true;
        Host().mkdir((root + kFolder).c_str(), 0700);
        lockFd = Host().open((root + kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return lockFd >= 0;
    }

    // Makes the list on the first temporary; called with the lock held shared, so no removal
    // can look at the list before it is locked as its process's.
    bool OpenList() {
        if (listFd >= 0) return true;
        long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
        for (int attempt = 0; attempt < 100 && listFd < 0; ++attempt) {
            path = root + kFolder + "/" + kListPrefix + std::to_string(::getpid()) + "-" + std::to_string(now + attempt);
            listFd = Host().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
            if (listFd < 0 && errno != EEXIST) break;
        }
        if (listFd < 0) return false;
        ::flock(listFd, LOCK_EX);
        return true;
    }

    // Makes the lines written so far durable (the first time with the list's own name and its
    // folder's): a temporary's name may reach the disk at any moment after it is made, with any
    // journal commit of its file system, so its line must be there before it.
    void MakeDurable() {
        if (!unsynced || listFd < 0) return;
        if (!nameDurable) {
            bool ok = Host().fsync(listFd) == 0;
            for (const std::string& folder : {root + kFolder, root}) {
                int fd = Host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ok = fd >= 0 && Host().fsync(fd) == 0 && ok;
                if (fd >= 0) Host().close(fd);
            }
            nameDurable = ok;
            unsynced = !ok;
        } else {
            unsynced = Host().fdatasync(listFd) != 0;
        }
    }

    void Append(const std::string& line) {
        unsynced = true;
        std::string text = line + "\n";
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t n = Host().write(listFd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            p += n;
            left -= size_t(n);
        }
    }
};

// The list is kept for the machine: it is dropped when the machine closes.
RunList& List() { return Machine::Get().Context().Slot<RunList>(); }

// The names a list holds: every whole line, less the names struck out by a "-" line. A line cut
// short by a kill in the middle of its write has no line feed and is ignored.
std::set<std::string> ReadList(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = Host().pread(fd, buffer, sizeof buffer, off_t(text.size()))) > 0) text.append(buffer, size_t(n));
    std::set<std::string> names;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (line.size() > 1 && line[0] == '-') names.erase(line.substr(1));
        else if (!line.empty() && line[0] == '/') names.insert(line);
    }
    return names;
}

// What a list may have removed: a temporary file's name (*.TMP) inside a drive's folder, by a
// plain path (no dot component, no doubled separator), not among the machine's own files. A list
// written by anything else than its process (a program writing through a drive) names nothing else.
bool MayRemove(const std::string& path, const std::string& machineRoot, const std::vector<std::string>& driveRoots) {
    size_t leaf = path.rfind('/');
    if (leaf == std::string::npos || path.size() - leaf - 1 < 5) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    if (ext != ".tmp") return false;
    if (path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos)
        return false;
    if (path.compare(0, machineRoot.size() + 1, machineRoot + "/") == 0) {
        std::string first = path.substr(machineRoot.size() + 1, path.find('/', machineRoot.size() + 1) - machineRoot.size() - 1);
        for (char& c : first) c = char(std::tolower((unsigned char)c));
        if (Machine::IsOwnFileName(first)) return false;
    }
    for (const std::string& root : driveRoots)
        if (root.size() > 1 && path.compare(0, root.size() + 1, root + "/") == 0) return true;
    return false;
}

}  // namespace

TemporaryCreation::TemporaryCreation(const std::string& hostPath) {
    const std::string root = Machine::Get().Root();  // before the list's mutex: Reset takes them the other way round
    RunList& list = List();
    list.mutex.lock();
    // A name that could not be read back from its line is not recorded.
    if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\n') != std::string::npos) return;
    if (!list.OpenLock(root)) return;
    // A name this run has on its list already (the extraction makes its temporary files under
    // one name, each renamed away before the next is made) is covered as it stands.
    if (list.held.count(hostPath)) {
        path_ = hostPath;
        return;
    }
    ::flock(list.lockFd, LOCK_SH);
    lockFd_ = list.lockFd;
    if (!list.OpenList()) return;
    path_ = hostPath;
    list.Append(path_);
    list.MakeDurable();
    list.held.insert(path_);
}

void TemporaryCreation::Failed() {
    if (!path_.empty()) {
        // Struck for good: a name the list still held after a power cut would be removed, and
        // it may be another program's by then.
        List().Append("-" + path_);
        List().MakeDurable();
        List().held.erase(path_);
    }
    path_.clear();
}

TemporaryCreation::~TemporaryCreation() {
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
    List().mutex.unlock();
}

void RemoveTemporariesOfEndedRuns(const std::string& machineRoot, const std::vector<std::string>& driveRoots) {
    int lockFd = Host().open((machineRoot + kLock).c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd < 0) return;  // no process has recorded anything on this machine
    // Recordings hold the lock for a moment each; a machine kept busy is tidied another time.
    bool locked = false;
    for (int attempt = 0; attempt < 200 && !(locked = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DIR* dir = locked ? Host().opendir((machineRoot + kFolder).c_str()) : nullptr;
    if (!dir) {
        Host().close(lockFd);
        return;
    }
    // A list whose lock can be taken belongs to a process that is gone (this process's own
    // list, if it has one, is locked through another descriptor and so counts as live).
    std::map<std::string, int> ended;  // list path -> its descriptor, locked
    std::vector<int> live;
    while (struct dirent* e = Host().readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind(kListPrefix, 0) != 0) continue;
        std::string path = machineRoot + kFolder + "/" + name;
        int fd = Host().open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ended[path] = fd;
        else live.push_back(fd);
    }
    Host().closedir(dir);
    if (!ended.empty()) {
        std::set<std::string> inUse;
        for (int fd : live) {
            std::set<std::string> names = ReadList(fd);
            inUse.insert(names.begin(), names.end());
        }
        for (const auto& [path, fd] : ended) {
            for (const std::string& name : ReadList(fd))
                if (!inUse.count(name) && MayRemove(name, machineRoot, driveRoots)) Host().unlink(name.c_str());
            Host().unlink(path.c_str());
        }
    }
    for (const auto& entry : ended) Host().close(entry.second);
    for (int fd : live) Host().close(fd);
    Host().close(lockFd);
}

void MakeTemporaryListDurableBefore(int fdOnFlushedFileSystem) {
    RunList& list = List();
    std::lock_guard<std::mutex> guard(list.mutex);
    if (list.owner != ThisProcess() || list.listFd < 0 || !list.unsynced) return;
    struct stat flushed, own;
    if (Host().fstat(fdOnFlushedFileSystem, &flushed) == 0 && Host().fstat(list.listFd, &own) == 0 &&
        flushed.st_dev == own.st_dev)
        return;  // the flush covers the list
    list.MakeDurable();
}

void DropTemporaryList() {
    RunList& list = List();
    std::lock_guard<std::mutex> guard(list.mutex);
    list.Drop();
}

}  // namespace w32
