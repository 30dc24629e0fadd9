// Opening the machine folder once, and the layer that keeps every call inside it relative to the
// open folder (see machine_folder.h).
#include "machine_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace w32 {
namespace {

// Ends the process before anything else happens: the machine cannot be used as it stands.
[[noreturn]] void Refuse(const std::string& why) {
    std::fprintf(stderr, "w32: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(1);
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Makes every missing folder of the path, each for the user alone. True when the last one was
// made here (and not found); errno is that of the first folder that could not be made.
bool MakeMissingFolders(const std::string& path, int& error) {
    error = 0;
    bool madeLast = false;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        madeLast = Host().mkdir(folder.c_str(), 0700) == 0;
        if (!madeLast && errno != EEXIST && !error) error = errno;
        if (slash == std::string::npos) break;
    }
    return madeLast;
}

}  // namespace

MachineFolder OpenMachineFolder(const std::string& given) {
    int madeError = 0;
    const bool made = MakeMissingFolders(given, madeError);
    // The path is resolved once, here; the folder it leads to is the one opened, checked and
    // used from now on.
    char resolved[PATH_MAX];
    if (!::realpath(given.c_str(), resolved))
        Refuse("cannot make the machine folder " + given + ": " + std::strerror(madeError ? madeError : errno));
    MachineFolder folder;
    folder.path = resolved;
    const std::string named = folder.path == given ? folder.path : folder.path + " (named " + given + ")";
    folder.fd = Host().open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0) {
        if (errno == ENOTDIR) Refuse("the machine folder " + named + " is not a folder");
        if (errno == ELOOP) Refuse("refusing the machine folder " + named + ": it was replaced by a link as it was opened");
        Refuse("cannot open the machine folder " + named + ": " + std::strerror(errno));
    }
    struct stat st;
    if (Host().fstat(folder.fd, &st) != 0) Refuse("cannot open the machine folder " + named + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) Refuse("the machine folder " + named + " is not a folder");
    if (st.st_uid != ::geteuid())
        Refuse("refusing the machine folder " + named + ": it belongs to another user (uid " + std::to_string(st.st_uid) +
               "), not to uid " + std::to_string(::geteuid()));
    if (made) {
        // Made just now: for the user alone, whatever the umask left of 0700.
        if ((st.st_mode & 0777) != 0700 && Host().fchmod(folder.fd, 0700) != 0)
            Refuse("cannot make the machine folder " + named + " the user's alone: " + std::strerror(errno));
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Refuse("refusing the machine folder " + named + ": other users may write to it (mode " + Octal(st.st_mode) +
               "); chmod 700 " + folder.path + " makes it the user's alone");
    } else if ((st.st_mode & 0777) != 0700) {
        // A folder found, not made: it may serve other purposes (a home folder), so its mode is
        // the user's to change, not ours.
        Refuse("refusing the machine folder " + named + ": it is not the user's alone (mode " + Octal(st.st_mode) +
               ", not 0700); chmod 700 " + folder.path + " makes it so");
    }
    folder.dev = st.st_dev;
    folder.ino = st.st_ino;
    return folder;
}

MachineFolderHost::MachineFolderHost(HostOps& below, const MachineFolder& folder)
    : HostLayer(below), root_(folder.path), fd_(folder.fd) {}

MachineFolderHost::At MachineFolderHost::Map(int dirfd, const char* path) const {
    // An absolute path names the same place whatever folder descriptor comes with it.
    if (!path || path[0] != '/') return {dirfd, path ? path : ""};
    const size_t n = root_.size();
    if (std::strncmp(path, root_.c_str(), n) != 0 || (path[n] != '\0' && path[n] != '/')) return {dirfd, path};
    const char* rest = path + n;
    while (*rest == '/') ++rest;
    return {fd_, *rest ? rest : "."};
}

std::string MachineFolderHost::ProcPath(const char* path) const {
    static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
    At at = Map(AT_FDCWD, path);
    if (at.dir == AT_FDCWD || !haveProc) return path;  // without /proc: by the path, as resolved once
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + at.path;
}

int MachineFolderHost::open(const char* path, int flags, mode_t mode) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().open(path, flags, mode) : Below().openat(at.dir, at.path.c_str(), flags, mode);
}
int MachineFolderHost::openat(int dirfd, const char* path, int flags, mode_t mode) {
    At at = Map(dirfd, path);
    return Below().openat(at.dir, at.path.c_str(), flags, mode);
}
int MachineFolderHost::rename(const char* from, const char* to) {
    At a = Map(AT_FDCWD, from), b = Map(AT_FDCWD, to);
    if (a.dir == AT_FDCWD && b.dir == AT_FDCWD) return Below().rename(from, to);
    return Below().renameat2(a.dir, a.path.c_str(), b.dir, b.path.c_str(), 0);
}
int MachineFolderHost::renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    At a = Map(fromDir, from), b = Map(toDir, to);
    return Below().renameat2(a.dir, a.path.c_str(), b.dir, b.path.c_str(), flags);
}
int MachineFolderHost::link(const char* from, const char* to) {
    At a = Map(AT_FDCWD, from), b = Map(AT_FDCWD, to);
    if (a.dir == AT_FDCWD && b.dir == AT_FDCWD) return Below().link(from, to);
    return Below().linkat(a.dir, a.path.c_str(), b.dir, b.path.c_str(), 0);
}
int MachineFolderHost::linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    At a = Map(fromDir, from), b = Map(toDir, to);
    return Below().linkat(a.dir, a.path.c_str(), b.dir, b.path.c_str(), flags);
}
int MachineFolderHost::unlink(const char* path) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().unlink(path) : Below().unlinkat(at.dir, at.path.c_str(), 0);
}
int MachineFolderHost::unlinkat(int dirfd, const char* path, int flags) {
    At at = Map(dirfd, path);
    return Below().unlinkat(at.dir, at.path.c_str(), flags);
}
int MachineFolderHost::mkdir(const char* path, mode_t mode) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().mkdir(path, mode) : Below().mkdirat(at.dir, at.path.c_str(), mode);
}
int MachineFolderHost::mkdirat(int dirfd, const char* path, mode_t mode) {
    At at = Map(dirfd, path);
    return Below().mkdirat(at.dir, at.path.c_str(), mode);
}
int MachineFolderHost::rmdir(const char* path) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().rmdir(path) : Below().unlinkat(at.dir, at.path.c_str(), AT_REMOVEDIR);
}
int MachineFolderHost::chmod(const char* path, mode_t mode) { return Below().chmod(ProcPath(path).c_str(), mode); }
int MachineFolderHost::stat(const char* path, struct stat* st) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().stat(path, st) : Below().fstatat(at.dir, at.path.c_str(), st, 0);
}
int MachineFolderHost::lstat(const char* path, struct stat* st) {
    At at = Map(AT_FDCWD, path);
    return at.dir == AT_FDCWD ? Below().lstat(path, st) : Below().fstatat(at.dir, at.path.c_str(), st, AT_SYMLINK_NOFOLLOW);
}
int MachineFolderHost::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    At at = Map(dirfd, path);
    return Below().fstatat(at.dir, at.path.c_str(), st, flags);
}
int MachineFolderHost::access(const char* path, int mode) { return Below().access(ProcPath(path).c_str(), mode); }
DIR* MachineFolderHost::opendir(const char* path) {
    At at = Map(AT_FDCWD, path);
    if (at.dir == AT_FDCWD) return Below().opendir(path);
    int fd = Below().openat(at.dir, at.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = Below().fdopendir(fd);
    if (!d) Below().close(fd);
    return d;
}

}  // namespace w32
