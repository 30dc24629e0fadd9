// SQLite's Unix file layer lets a program replace the system calls it makes, by name. Each one
// here goes to the host table; syncs are made through the table by a thin layer of our own over
// that file layer (SQLite calls fsync and fdatasync without asking), which also makes it the
// default, so every connection of the platform uses it.
#include "registry_host.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "host/host_ops.h"

namespace w32 {
namespace {

// O_CLOEXEC is added to each open, so a program started by exec does not inherit the store's
// descriptors.
int HostOpen(const char* path, int flags, int mode) { return Host().open(path, flags | O_CLOEXEC, mode_t(mode)); }
int HostClose(int fd) { return Host().close(fd); }
int HostAccess(const char* path, int mode) { return Host().access(path, mode); }
int HostStat(const char* path, struct stat* st) { return Host().stat(path, st); }
int HostLstat(const char* path, struct stat* st) { return Host().lstat(path, st); }
int HostFstat(int fd, struct stat* st) { return Host().fstat(fd, st); }
int HostFtruncate(int fd, off_t length) { return Host().ftruncate(fd, length); }
ssize_t HostRead(int fd, void* buf, size_t n) { return Host().read(fd, buf, n); }
ssize_t HostPread(int fd, void* buf, size_t n, off_t at) { return Host().pread(fd, buf, n, at); }
ssize_t HostWrite(int fd, const void* buf, size_t n) { return Host().write(fd, buf, n); }
ssize_t HostPwrite(int fd, const void* buf, size_t n, off_t at) { return Host().pwrite(fd, buf, n, at); }
int HostFchmod(int fd, mode_t mode) { return Host().fchmod(fd, mode); }
int HostUnlink(const char* path) { return Host().unlink(path); }
int HostMkdir(const char* path, mode_t mode) { return Host().mkdir(path, mode); }
int HostRmdir(const char* path) { return Host().rmdir(path); }

// The layer over SQLite's Unix files: their syncs go through the host table. The Unix file
// keeps its descriptor to itself; it is the one SQLite's open call returned for that file,
// caught on its way out of HostOpen.
struct HostFile {
    // Must stay the first member: SQLite passes a sqlite3_file pointer, and every method here
    // casts it straight to HostFile.
    sqlite3_file base;      // our methods
    // Stays -1 when the Unix layer opened the file without calling open; FileSync then leaves the
    // sync to that layer.
    int fd;                 // the Unix file's descriptor
    bool syncFolder;        // a file just created: its folder is synced with its first sync
    std::string folder;
    sqlite3_file below[1];  // the Unix file, as large as its szOsFile (allocated past the end)
};

sqlite3_vfs* g_unix = nullptr;
sqlite3_io_methods g_methods;
// Carries the descriptor from HostOpenCatching back to VfsOpen, which run on the same thread
// within one xOpen call. Being per thread, it cannot pick up a file that another thread opens at
// the same moment.
thread_local int t_lastOpened = -1;

int HostOpenCatching(const char* path, int flags, int mode) {
    int fd = HostOpen(path, flags, mode);
    // Each call overwrites the last, failures included, so when SQLite retries an open (read-only
    // after read-write was refused, say) the descriptor of the final try remains.
    t_lastOpened = fd;
    return fd;
}

// The Unix file lives in the same allocation as its HostFile, so it needs no freeing of its own.
// Its methods must be given this pointer and not f, because they cast it to their own larger
// structure.
sqlite3_file* Below(sqlite3_file* f) { return reinterpret_cast<HostFile*>(f)->below; }

int FileClose(sqlite3_file* f) {
    int rc = Below(f)->pMethods ? Below(f)->pMethods->xClose(Below(f)) : SQLITE_OK;
    // SQLite releases the file's memory as raw bytes and runs no destructors, so the string that
    // VfsOpen built in place is destroyed by hand.
    reinterpret_cast<HostFile*>(f)->folder.~basic_string();
    return rc;
}
int FileRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return Below(f)->pMethods->xRead(Below(f), p, n, at); }
int FileWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    return Below(f)->pMethods->xWrite(Below(f), p, n, at);
}
int FileTruncate(sqlite3_file* f, sqlite3_int64 size) { return Below(f)->pMethods->xTruncate(Below(f), size); }
int FileSync(sqlite3_file* f, int flags) {
    HostFile* h = reinterpret_cast<HostFile*>(f);
    if (h->fd < 0) return Below(f)->pMethods->xSync(Below(f), flags);  // a descriptor SQLite reused
    HostOps& host = Host();
    // DATAONLY is a flag beside the sync level: 0x12 (normal with data only) goes to fdatasync,
    // while 0x02 or 0x03 goes to fsync.
    int r = (flags & SQLITE_SYNC_DATAONLY) ? host.fdatasync(h->fd) : host.fsync(h->fd);
    // Returning here leaves syncFolder set, so the folder is still synced with the next sync that
    // succeeds.
    if (r != 0) return SQLITE_IOERR_FSYNC;
    if (h->syncFolder) {
        // A new journal's name is made durable once, as SQLite's own layer does.
        int dir = host.open(h->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        // A folder that cannot be opened is not an error: the sync still succeeds, and the flag is
        // cleared so it is not tried again. Only a failed fsync of the folder is reported, after
        // its descriptor is closed, and that keeps the flag set.
        if (dir >= 0) {
            r = host.fsync(dir);
            host.close(dir);
            if (r != 0) return SQLITE_IOERR_DIR_FSYNC;
        }
        h->syncFolder = false;
    }
    return SQLITE_OK;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Below(f)->pMethods->xFileSize(Below(f), size); }
int FileLock(sqlite3_file* f, int level) { return Below(f)->pMethods->xLock(Below(f), level); }
int FileUnlock(sqlite3_file* f, int level) { return Below(f)->pMethods->xUnlock(Below(f), level); }
int FileCheckReservedLock(sqlite3_file* f, int* out) { return Below(f)->pMethods->xCheckReservedLock(Below(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Below(f)->pMethods->xFileControl(Below(f), op, arg); }
int FileSectorSize(sqlite3_file* f) { return Below(f)->pMethods->xSectorSize(Below(f)); }
int FileDeviceCharacteristics(sqlite3_file* f) { return Below(f)->pMethods->xDeviceCharacteristics(Below(f)); }
// The four shared-memory methods serve write-ahead logging. They are passed down unchanged, so the
// mapping and locking of that memory remain the Unix layer's work.
int FileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Below(f)->pMethods->xShmMap(Below(f), page, size, extend, out);
}
int FileShmLock(sqlite3_file* f, int offset, int n, int flags) { return Below(f)->pMethods->xShmLock(Below(f), offset, n, flags); }
void FileShmBarrier(sqlite3_file* f) { Below(f)->pMethods->xShmBarrier(Below(f)); }
int FileShmUnmap(sqlite3_file* f, int deleteFlag) { return Below(f)->pMethods->xShmUnmap(Below(f), deleteFlag); }
int FileFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return Below(f)->pMethods->xFetch(Below(f), at, n, out); }
int FileUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return Below(f)->pMethods->xUnfetch(Below(f), at, p); }

// SQLite hands over szOsFile bytes of raw memory, so each member has to be set up here before
// anything reads it. The Unix file is opened in the tail of that memory, and its descriptor is
// collected afterwards.
int VfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    HostFile* h = reinterpret_cast<HostFile*>(f);
    new (&h->folder) std::string();
    // SQLite calls xClose only on a file whose pMethods is set. Null until the end means that a
    // failed open never reaches FileClose, which is why the failure path below destroys the string
    // itself.
    h->base.pMethods = nullptr;
    h->fd = -1;
    h->syncFolder = false;
    // Reset before the open: if SQLite reuses a descriptor it kept from an earlier close,
    // HostOpenCatching does not run, and an old number left here would make FileSync sync the
    // wrong file.
    t_lastOpened = -1;
    // The Unix layer gets its own g_unix and not the vfs passed in, since it reads its private
    // pAppData, which is null in our copy.
    int rc = g_unix->xOpen(g_unix, name, h->below, flags, outFlags);
    if (rc != SQLITE_OK) {
        h->folder.~basic_string();
        return rc;
    }
    h->fd = t_lastOpened;
    // Temporary files, which may have no name, are left out because their names need not survive a
    // crash. The test is on the CREATE flag, not on whether the file was new, so an existing store
    // opened with it also has its folder synced once.
    if (name && (flags & SQLITE_OPEN_CREATE) && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL))) {
        std::string path = name;
        size_t slash = path.find_last_of('/');
        // The folder of /a/b.db is /a, that of /b.db is / and that of a bare b.db is the current
        // folder.
        h->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        h->syncFolder = true;
    }
    h->base.pMethods = &g_methods;
    (void)vfs;
    return SQLITE_OK;
}

int VfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    // The Unix layer is told not to sync the folder, because it would call fsync without going
    // through the host table; the sync asked for by syncDir is made below instead.
    int rc = g_unix->xDelete(g_unix, name, 0);
    // A failed delete, a file that was already missing included, returns its code at once, with no
    // folder sync.
    if (rc != SQLITE_OK || !syncDir) return rc;
    std::string path = name;
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    HostOps& host = Host();
    int dir = host.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        int r = host.fsync(dir);
        host.close(dir);
        if (r != 0) return SQLITE_IOERR_DIR_FSYNC;
    }
    return SQLITE_OK;
}

int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return g_unix->xAccess(g_unix, name, flags, out); }
// The platform names its stores by absolute paths it made itself (the machine folder's, resolved
// once when the machine was opened): they are taken as they stand, so that the file layer never
// resolves links above the machine folder again; the host table makes them relative to it.
int VfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    // The strict comparison leaves room for the terminating zero: with n at 10, a path of 9
    // characters is copied and one of 10 goes to the Unix layer, as relative names do.
    if (name && name[0] == '/' && std::strlen(name) < size_t(n)) {
        std::memcpy(out, name, std::strlen(name) + 1);
        return SQLITE_OK;
    }
    return g_unix->xFullPathname(g_unix, name, n, out);
}
void* VfsDlOpen(sqlite3_vfs*, const char* name) { return g_unix->xDlOpen(g_unix, name); }
void VfsDlError(sqlite3_vfs*, int n, char* out) { g_unix->xDlError(g_unix, n, out); }
void (*VfsDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_unix->xDlSym(g_unix, h, sym); }
void VfsDlClose(sqlite3_vfs*, void* h) { g_unix->xDlClose(g_unix, h); }
int VfsRandomness(sqlite3_vfs*, int n, char* out) { return g_unix->xRandomness(g_unix, n, out); }
int VfsSleep(sqlite3_vfs*, int us) { return g_unix->xSleep(g_unix, us); }
int VfsCurrentTime(sqlite3_vfs*, double* out) { return g_unix->xCurrentTime(g_unix, out); }
int VfsGetLastError(sqlite3_vfs*, int n, char* out) { return g_unix->xGetLastError(g_unix, n, out); }
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_unix->xCurrentTimeInt64(g_unix, out); }

// SQLite keeps a pointer to this structure once it is registered, so it must live as long as the
// process.
sqlite3_vfs g_vfs;

void Install() {
    sqlite3_initialize();
    g_unix = sqlite3_vfs_find("unix");
    // Without a Unix layer whose calls can be replaced nothing is registered, and SQLite keeps its
    // own default.
    if (!g_unix || !g_unix->xSetSystemCall) return;
    // The names are the keys of SQLite's own system call table. A call not listed, such as fcntl
    // for the file locks, stays SQLite's own. The 64-bit names share a function with the plain
    // ones, as which of them is used depends on how SQLite was built.
    struct {
        const char* name;
        sqlite3_syscall_ptr call;
    } calls[] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(HostOpenCatching)},
        {"close", reinterpret_cast<sqlite3_syscall_ptr>(HostClose)},
        {"access", reinterpret_cast<sqlite3_syscall_ptr>(HostAccess)},
        {"stat", reinterpret_cast<sqlite3_syscall_ptr>(HostStat)},
        {"lstat", reinterpret_cast<sqlite3_syscall_ptr>(HostLstat)},
        {"fstat", reinterpret_cast<sqlite3_syscall_ptr>(HostFstat)},
        {"ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(HostFtruncate)},
        {"read", reinterpret_cast<sqlite3_syscall_ptr>(HostRead)},
        {"pread", reinterpret_cast<sqlite3_syscall_ptr>(HostPread)},
        {"pread64", reinterpret_cast<sqlite3_syscall_ptr>(HostPread)},
        {"write", reinterpret_cast<sqlite3_syscall_ptr>(HostWrite)},
        {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(HostPwrite)},
        {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(HostPwrite)},
        {"fchmod", reinterpret_cast<sqlite3_syscall_ptr>(HostFchmod)},
        {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(HostUnlink)},
        {"mkdir", reinterpret_cast<sqlite3_syscall_ptr>(HostMkdir)},
        {"rmdir", reinterpret_cast<sqlite3_syscall_ptr>(HostRmdir)},
    };
    // This changes the Unix layer itself, so a connection that asks for "unix" by name also goes
    // through the host table, except for its syncs.
    for (const auto& c : calls) g_unix->xSetSystemCall(g_unix, c.name, c.call);

    // Version 3 tells SQLite that the shared-memory and the fetch methods are present. The entries
    // are matched by position, so their order must follow the structure's declaration.
    g_methods = sqlite3_io_methods{3,
                                   FileClose,
                                   FileRead,
                                   FileWrite,
                                   FileTruncate,
                                   FileSync,
                                   FileSize,
                                   FileLock,
                                   FileUnlock,
                                   FileCheckReservedLock,
                                   FileControl,
                                   FileSectorSize,
                                   FileDeviceCharacteristics,
                                   FileShmMap,
                                   FileShmLock,
                                   FileShmBarrier,
                                   FileShmUnmap,
                                   FileFetch,
                                   FileUnfetch};
    // Copying first keeps the fields not set below, such as the version and the longest path name,
    // equal to those of the Unix layer.
    g_vfs = *g_unix;
    // SQLite allocates this many bytes for each file. If below starts at byte 48 and a Unix file
    // takes 120, that makes 168; anything less would let the Unix layer write past the end.
    g_vfs.szOsFile = int(offsetof(HostFile, below)) + g_unix->szOsFile;
    g_vfs.zName = "w32host";
    g_vfs.pAppData = nullptr;
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = VfsOpen;
    g_vfs.xDelete = VfsDelete;
    g_vfs.xAccess = VfsAccess;
    g_vfs.xFullPathname = VfsFullPathname;
    g_vfs.xDlOpen = VfsDlOpen;
    g_vfs.xDlError = VfsDlError;
    g_vfs.xDlSym = VfsDlSym;
    g_vfs.xDlClose = VfsDlClose;
    g_vfs.xRandomness = VfsRandomness;
    g_vfs.xSleep = VfsSleep;
    g_vfs.xCurrentTime = VfsCurrentTime;
    g_vfs.xGetLastError = VfsGetLastError;
    g_vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
    // System calls are replaced on g_unix alone; this layer offers no table of its own.
    g_vfs.xSetSystemCall = nullptr;
    g_vfs.xGetSystemCall = nullptr;
    g_vfs.xNextSystemCall = nullptr;
    // The 1 makes this layer the default. It comes last, because from here on any connection may
    // call the methods set above.
    sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

// Has to run before the first connection is opened, since a connection keeps the layer it was
// opened with. Repeated calls do nothing, and a thread that arrives during the first call waits
// until Install has finished.
void RouteRegistryThroughHost() {
    static std::once_flag once;
    std::call_once(once, Install);
}

}  // namespace w32
