// The one door to the host: every call the platform makes on files, folders, syncs, renames and
// links (the registry's SQLite files included) goes through the table returned by Host(). The
// real calls are the defaults; the machine's named faults and the test recorders are layers
// stacked over them (host_faults.h), each forwarding what it does not change to the layer below.
//
// Every operation has POSIX's shape and result: -1 (or nullptr) with errno set on failure. To add
// a call: declare it in HostOps, make RealHost call the host and HostLayer forward it.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace w32 {

// What a call does to the disk; fault layers choose their targets by it.
enum class HostCallKind {
    Open,       // open, openat (creates when O_CREAT is given)
    Read,       // read, pread, readdir, opendir
    Write,      // write, pwrite, ftruncate
    Sync,       // fsync, fdatasync
    Name,       // rename, link, unlink, mkdir, rmdir, chmod and their *at forms
    Query,      // stat, lstat, fstat, fstatat, access
    Close,      // close, closedir
};

class HostOps {
public:
    virtual ~HostOps() = default;

    // Files.
    virtual int open(const char* path, int flags, mode_t mode = 0) = 0;
    virtual int openat(int dirfd, const char* path, int flags, mode_t mode = 0) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void* buf, size_t n) = 0;
    virtual ssize_t pread(int fd, void* buf, size_t n, off_t at) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t n) = 0;
    virtual ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int ftruncate(int fd, off_t length) = 0;
    virtual int fsync(int fd) = 0;      // data and metadata; on a folder: its names
    virtual int fdatasync(int fd) = 0;  // data and what is needed to read it back (the size)
    virtual int syncfs(int fd) = 0;     // everything written to the file system that holds fd
    // Starts writing what was written to fd to the disk and returns without waiting; makes
    // nothing durable (a later sync waits for less).
    virtual int startWriteback(int fd) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;

    // Names.
    virtual int rename(const char* from, const char* to) = 0;
    virtual int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) = 0;
    virtual int link(const char* from, const char* to) = 0;
    virtual int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) = 0;
    virtual int unlink(const char* path) = 0;
    virtual int unlinkat(int dirfd, const char* path, int flags) = 0;
    virtual int mkdir(const char* path, mode_t mode) = 0;
    virtual int mkdirat(int dirfd, const char* path, mode_t mode) = 0;
    virtual int rmdir(const char* path) = 0;
    virtual int chmod(const char* path, mode_t mode) = 0;

    // Queries.
    virtual int stat(const char* path, struct stat* st) = 0;
    virtual int lstat(const char* path, struct stat* st) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    virtual int fstatat(int dirfd, const char* path, struct stat* st, int flags) = 0;
    virtual int access(const char* path, int mode) = 0;

    // Folder listings.
    virtual DIR* opendir(const char* path) = 0;
    virtual DIR* fdopendir(int fd) = 0;
    virtual struct dirent* readdir(DIR* dir) = 0;
    virtual int closedir(DIR* dir) = 0;

    // Change notification of folders (inotify): a queue of events (read with read()), the
    // folders it watches, by path, and a watch let go.
    virtual int watchQueue(int flags) = 0;
    virtual int watchFolder(int queue, const char* path, uint32_t mask) = 0;
    virtual int unwatchFolder(int queue, int watch) = 0;
};

// The host's own calls.
class RealHost final : public HostOps {
public:
    int open(const char* path, int flags, mode_t mode) override;
    int openat(int dirfd, const char* path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buf, size_t n) override;
    ssize_t pread(int fd, void* buf, size_t n, off_t at) override;
    ssize_t write(int fd, const void* buf, size_t n) override;
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int syncfs(int fd) override;
    int startWriteback(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int rename(const char* from, const char* to) override;
    int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override;
    int link(const char* from, const char* to) override;
    int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override;
    int unlink(const char* path) override;
    int unlinkat(int dirfd, const char* path, int flags) override;
    int mkdir(const char* path, mode_t mode) override;
    int mkdirat(int dirfd, const char* path, mode_t mode) override;
    int rmdir(const char* path) override;
    int chmod(const char* path, mode_t mode) override;
    int stat(const char* path, struct stat* st) override;
    int lstat(const char* path, struct stat* st) override;
    int fstat(int fd, struct stat* st) override;
    int fstatat(int dirfd, const char* path, struct stat* st, int flags) override;
    int access(const char* path, int mode) override;
    DIR* opendir(const char* path) override;
    DIR* fdopendir(int fd) override;
    struct dirent* readdir(DIR* dir) override;
    int closedir(DIR* dir) override;
    int watchQueue(int flags) override;
    int watchFolder(int queue, const char* path, uint32_t mask) override;
    int unwatchFolder(int queue, int watch) override;
};

// A layer over another table. Each call goes to Before(kind) first: a layer that fails calls
// returns the errno to fail with there (0 lets the call through). Whatever a layer does not
// override is forwarded unchanged.
class HostLayer : public HostOps {
public:
    explicit HostLayer(HostOps& below) : below_(below) {}
    HostOps& Below() const { return below_; }

    int open(const char* path, int flags, mode_t mode) override;
    int openat(int dirfd, const char* path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buf, size_t n) override;
    ssize_t pread(int fd, void* buf, size_t n, off_t at) override;
    ssize_t write(int fd, const void* buf, size_t n) override;
    ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int syncfs(int fd) override;
    int startWriteback(int fd) override;
    int fchmod(int fd, mode_t mode) override;
    int rename(const char* from, const char* to) override;
    int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override;
    int link(const char* from, const char* to) override;
    int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override;
    int unlink(const char* path) override;
    int unlinkat(int dirfd, const char* path, int flags) override;
    int mkdir(const char* path, mode_t mode) override;
    int mkdirat(int dirfd, const char* path, mode_t mode) override;
    int rmdir(const char* path) override;
    int chmod(const char* path, mode_t mode) override;
    int stat(const char* path, struct stat* st) override;
    int lstat(const char* path, struct stat* st) override;
    int fstat(int fd, struct stat* st) override;
    int fstatat(int dirfd, const char* path, struct stat* st, int flags) override;
    int access(const char* path, int mode) override;
    DIR* opendir(const char* path) override;
    DIR* fdopendir(int fd) override;
    struct dirent* readdir(DIR* dir) override;
    int closedir(DIR* dir) override;
    int watchQueue(int flags) override;
    int watchFolder(int queue, const char* path, uint32_t mask) override;
    int unwatchFolder(int queue, int watch) override;

protected:
    // Called before every call with what it does (and for opens, whether it may create).
    // Returns 0 to let the call through, or the errno to fail it with.
    virtual int Before(HostCallKind kind, bool creates);

private:
    HostOps& below_;
};

// The table every host call of the platform goes through: the machine's layers when a machine
// is open, the real calls otherwise.
HostOps& Host();
RealHost& RealHostOps();
// Puts a table on top (nullptr: back to the real calls). The caller keeps it alive while it is used.
void SetHost(HostOps* top);

}  // namespace w32
