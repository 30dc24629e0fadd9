// The real host calls, the forwarding layer and the process's current table.
#include "host_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "waits.h"

namespace w32 {

// Callers fetch the current table with Host() and call it. RealHost ends the chain by handing each
// call to the system, with result and errno untouched. HostLayer sits above another table: most of
// its methods ask the virtual Before() and go on to the table below only when it answers 0. The
// table in use is one process-wide atomic pointer, null until SetHost() gives it a table, and null
// means the real calls. A table must outlive its use, since the pointer doesn't own it.
int RealHost::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealHost::openat(int dirfd, const char* path, int flags, mode_t mode) { return ::openat(dirfd, path, flags, mode); }
int RealHost::close(int fd) { return ::close(fd); }
ssize_t RealHost::read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t RealHost::pread(int fd, void* buf, size_t n, off_t at) { return ::pread(fd, buf, n, at); }
// Short writes and EINTR reach the caller as they are; nothing here retries, so a loop that must
// write everything belongs to the caller.
ssize_t RealHost::write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t RealHost::pwrite(int fd, const void* buf, size_t n, off_t at) { return ::pwrite(fd, buf, n, at); }
off_t RealHost::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int RealHost::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
// A sync waits for the disk: what is held back for the screen is shown first.
int RealHost::fsync(int fd) {
    BeforeWaiting();
    return ::fsync(fd);
}
// BeforeWaiting() has to come before the call, because this thread may then block until the disk
// has finished.
int RealHost::fdatasync(int fd) {
    BeforeWaiting();
    return ::fdatasync(fd);
}
int RealHost::syncfs(int fd) {
    BeforeWaiting();
    return ::syncfs(fd);
}
// Offset 0 with length 0 means the whole file, from its start through its end. Without the WAIT
// flags the call doesn't wait for the writes to finish, so it has no BeforeWaiting().
int RealHost::startWriteback(int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }
int RealHost::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int RealHost::rename(const char* from, const char* to) { return ::rename(from, to); }
int RealHost::renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return ::renameat2(fromDir, from, toDir, to, flags);
}
int RealHost::link(const char* from, const char* to) { return ::link(from, to); }
int RealHost::linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return ::linkat(fromDir, from, toDir, to, flags);
}
int RealHost::unlink(const char* path) { return ::unlink(path); }
int RealHost::unlinkat(int dirfd, const char* path, int flags) { return ::unlinkat(dirfd, path, flags); }
int RealHost::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int RealHost::mkdirat(int dirfd, const char* path, mode_t mode) { return ::mkdirat(dirfd, path, mode); }
int RealHost::rmdir(const char* path) { return ::rmdir(path); }
int RealHost::chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int RealHost::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int RealHost::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int RealHost::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int RealHost::fstatat(int dirfd, const char* path, struct stat* st, int flags) { return ::fstatat(dirfd, path, st, flags); }
int RealHost::access(const char* path, int mode) { return ::access(path, mode); }
DIR* RealHost::opendir(const char* path) { return ::opendir(path); }
DIR* RealHost::fdopendir(int fd) { return ::fdopendir(fd); }
// nullptr means both the end and a failure. Only errno tells them apart, so a caller that cares
// sets it to 0 before the call.
struct dirent* RealHost::readdir(DIR* dir) { return ::readdir(dir); }
int RealHost::closedir(DIR* dir) { return ::closedir(dir); }
int RealHost::watchQueue(int flags) { return ::inotify_init1(flags); }
// The result is a watch number, which unwatchFolder() takes. Adding a folder that the queue
// already watches gives the same number back and, unless IN_MASK_ADD is set, replaces its mask.
int RealHost::watchFolder(int queue, const char* path, uint32_t mask) { return ::inotify_add_watch(queue, path, mask); }
int RealHost::unwatchFolder(int queue, int watch) { return ::inotify_rm_watch(queue, watch); }

// Lets everything through, so a layer that overrides nothing is transparent. A layer that
// overrides an operation and calls Below() itself bypasses Before() for it and must do its own
// counting or refusing, as PowerCut does with Tick().
int HostLayer::Before(HostCallKind, bool) { return 0; }

// Each forwarder asks Before() first; a refused call fails as the host would, with errno set.
#define W32_LAYER_CALL(kind, creates, failed, call) \
    do {                                            \
        if (int e = Before(kind, creates)) {        \
            errno = e;                              \
            return failed;                          \
        }                                           \
        return below_.call;                         \
    } while (false)

// The second argument tells Before() that the open may create a file, not that it will: O_WRONLY |
// O_CREAT gives true even when the file exists, plain O_RDONLY gives false.
int HostLayer::open(const char* path, int flags, mode_t mode) {
    W32_LAYER_CALL(HostCallKind::Open, (flags & O_CREAT) != 0, -1, open(path, flags, mode));
}
int HostLayer::openat(int dirfd, const char* path, int flags, mode_t mode) {
    W32_LAYER_CALL(HostCallKind::Open, (flags & O_CREAT) != 0, -1, openat(dirfd, path, flags, mode));
}
// A close is never failed: its callers cannot do anything about it, and the descriptor would leak.
int HostLayer::close(int fd) { return below_.close(fd); }
ssize_t HostLayer::read(int fd, void* buf, size_t n) { W32_LAYER_CALL(HostCallKind::Read, false, -1, read(fd, buf, n)); }
ssize_t HostLayer::pread(int fd, void* buf, size_t n, off_t at) {
    W32_LAYER_CALL(HostCallKind::Read, false, -1, pread(fd, buf, n, at));
}
// If Before() answers ENOSPC, the caller gets -1 with errno ENOSPC and the table below never sees
// the write. Before() isn't told the size, so a layer that counts bytes has to override the
// method.
ssize_t HostLayer::write(int fd, const void* buf, size_t n) {
    W32_LAYER_CALL(HostCallKind::Write, false, -1, write(fd, buf, n));
}
ssize_t HostLayer::pwrite(int fd, const void* buf, size_t n, off_t at) {
    W32_LAYER_CALL(HostCallKind::Write, false, -1, pwrite(fd, buf, n, at));
}
// Doesn't ask Before(), so a layer that counts or fails calls there doesn't see seeks.
off_t HostLayer::lseek(int fd, off_t offset, int whence) { return below_.lseek(fd, offset, whence); }
int HostLayer::ftruncate(int fd, off_t length) { W32_LAYER_CALL(HostCallKind::Write, false, -1, ftruncate(fd, length)); }
int HostLayer::fsync(int fd) { W32_LAYER_CALL(HostCallKind::Sync, false, -1, fsync(fd)); }
int HostLayer::fdatasync(int fd) { W32_LAYER_CALL(HostCallKind::Sync, false, -1, fdatasync(fd)); }
int HostLayer::syncfs(int fd) { W32_LAYER_CALL(HostCallKind::Sync, false, -1, syncfs(fd)); }
// Shares the Sync kind although it makes nothing durable, so a layer that refuses syncs by kind
// refuses this too.
int HostLayer::startWriteback(int fd) { W32_LAYER_CALL(HostCallKind::Sync, false, -1, startWriteback(fd)); }
int HostLayer::fchmod(int fd, mode_t mode) { W32_LAYER_CALL(HostCallKind::Name, false, -1, fchmod(fd, mode)); }
// Passes true for creates because the target name may be new, as do the link and mkdir forms;
// removals and mode changes pass false.
int HostLayer::rename(const char* from, const char* to) { W32_LAYER_CALL(HostCallKind::Name, true, -1, rename(from, to)); }
int HostLayer::renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    W32_LAYER_CALL(HostCallKind::Name, true, -1, renameat2(fromDir, from, toDir, to, flags));
}
int HostLayer::link(const char* from, const char* to) { W32_LAYER_CALL(HostCallKind::Name, true, -1, link(from, to)); }
int HostLayer::linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    W32_LAYER_CALL(HostCallKind::Name, true, -1, linkat(fromDir, from, toDir, to, flags));
}
int HostLayer::unlink(const char* path) { W32_LAYER_CALL(HostCallKind::Name, false, -1, unlink(path)); }
int HostLayer::unlinkat(int dirfd, const char* path, int flags) {
    W32_LAYER_CALL(HostCallKind::Name, false, -1, unlinkat(dirfd, path, flags));
}
int HostLayer::mkdir(const char* path, mode_t mode) { W32_LAYER_CALL(HostCallKind::Name, true, -1, mkdir(path, mode)); }
int HostLayer::mkdirat(int dirfd, const char* path, mode_t mode) {
    W32_LAYER_CALL(HostCallKind::Name, true, -1, mkdirat(dirfd, path, mode));
}
int HostLayer::rmdir(const char* path) { W32_LAYER_CALL(HostCallKind::Name, false, -1, rmdir(path)); }
int HostLayer::chmod(const char* path, mode_t mode) { W32_LAYER_CALL(HostCallKind::Name, false, -1, chmod(path, mode)); }
int HostLayer::stat(const char* path, struct stat* st) { W32_LAYER_CALL(HostCallKind::Query, false, -1, stat(path, st)); }
int HostLayer::lstat(const char* path, struct stat* st) { W32_LAYER_CALL(HostCallKind::Query, false, -1, lstat(path, st)); }
int HostLayer::fstat(int fd, struct stat* st) { W32_LAYER_CALL(HostCallKind::Query, false, -1, fstat(fd, st)); }
int HostLayer::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    W32_LAYER_CALL(HostCallKind::Query, false, -1, fstatat(dirfd, path, st, flags));
}
int HostLayer::access(const char* path, int mode) { W32_LAYER_CALL(HostCallKind::Query, false, -1, access(path, mode)); }
DIR* HostLayer::opendir(const char* path) { W32_LAYER_CALL(HostCallKind::Read, false, nullptr, opendir(path)); }
// When refused, the descriptor has not been taken over and the caller still has to close it. After
// a success it belongs to the stream and closedir() closes it.
DIR* HostLayer::fdopendir(int fd) { W32_LAYER_CALL(HostCallKind::Read, false, nullptr, fdopendir(fd)); }
// readdir's end and its failure look alike to most callers; a failed listing is failed at opendir.
struct dirent* HostLayer::readdir(DIR* dir) { return below_.readdir(dir); }
int HostLayer::closedir(DIR* dir) { return below_.closedir(dir); }
// Counts as an Open that creates nothing: it yields a descriptor but no file.
int HostLayer::watchQueue(int flags) { W32_LAYER_CALL(HostCallKind::Open, false, -1, watchQueue(flags)); }
int HostLayer::watchFolder(int queue, const char* path, uint32_t mask) {
    W32_LAYER_CALL(HostCallKind::Query, false, -1, watchFolder(queue, path, mask));
}
// Like close(), letting a watch go is passed down without asking Before().
int HostLayer::unwatchFolder(int queue, int watch) { return below_.unwatchFolder(queue, watch); }

#undef W32_LAYER_CALL

namespace {
// Not owned. Null stands for the real calls, so Host() works before any SetHost().
std::atomic<HostOps*> g_top{nullptr};
}  // namespace

RealHost& RealHostOps() {
    // Never destroyed: files (the trace, the registry's connection) are closed through it while
    // the process's statics are being destroyed.
    static RealHost* real = new RealHost;
    return *real;
}

// Reads the pointer afresh each time; a reference kept across a SetHost() still leads to the
// earlier table.
HostOps& Host() {
    HostOps* top = g_top.load(std::memory_order_acquire);
    return top ? *top : RealHostOps();
}

// The release store pairs with the acquire load in Host(), so a thread that sees the new table
// also sees its layers fully built. It replaces the table and doesn't wait for calls still running
// in the old one, which must stay alive until they return.
void SetHost(HostOps* top) { g_top.store(top, std::memory_order_release); }

}  // namespace w32
