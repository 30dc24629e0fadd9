// The machine folder, held open for the whole run. Its path is resolved once, when the machine is
// opened, and the folder is opened without following a link in its last component; the checks of
// owner and mode are made on that open folder, and from then on every host call whose path lies
// in the machine folder is made relative to it (a layer at the bottom of the host table). What
// the path leads to later (a link changed, a folder above it renamed or replaced) changes nothing
// for this process: its registry, profile, lists of temporaries, drives and the programs it
// starts are the folder's that was checked.
#pragma once
#include <sys/types.h>

#include <string>

#include "host_ops.h"

namespace w32 {

// The machine folder, open. `path` is the folder as the user named it (absolute); a missing
// folder is made, with every missing folder above it, for the user alone (mode 0700). A folder
// that is not a folder, belongs to another user or is not the user's alone (mode 0700) ends the
// process with one line on standard error and exit code 1.
struct MachineFolder {
    std::string path;  // resolved: no link, no dot component
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
MachineFolder OpenMachineFolder(const std::string& path);

// The layer that makes every call on a path inside the machine folder relative to the open folder.
class MachineFolderHost final : public HostLayer {
public:
    MachineFolderHost(HostOps& below, const MachineFolder& folder);

    int open(const char* path, int flags, mode_t mode) override;
    int openat(int dirfd, const char* path, int flags, mode_t mode) override;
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
    int fstatat(int dirfd, const char* path, struct stat* st, int flags) override;
    int access(const char* path, int mode) override;
    DIR* opendir(const char* path) override;

private:
    // The folder and the path relative to it when the path lies in the machine folder (a path
    // given relative to a folder descriptor other than the current directory's stays as it is).
    struct At {
        int dir;
        std::string path;
    };
    At Map(int dirfd, const char* path) const;
    // A path for the calls that have no form relative to a folder: through the open folder's
    // name in /proc.
    std::string ProcPath(const char* path) const;

    std::string root_;
    int fd_;
};

}  // namespace w32
