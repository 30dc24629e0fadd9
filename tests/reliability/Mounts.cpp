// Size-limited tmpfs and read-only bind mounts through mount(2), undone on destruction.
#include "Mounts.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/TestMachine.h"

namespace lvtest {

Mount Mount::Tmpfs(const std::string& hostFolder, long long bytes) {
    Mount m;
    MakeDirs(hostFolder);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("lvtest-tmpfs", hostFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m.why_ = "mount -t tmpfs refused: " + std::string(std::strerror(errno));
        return m;
    }
    // The target is recorded only once the mount exists; after a refusal the object holds just the
    // reason, and its destructor does nothing.
    m.target_ = hostFolder;
    m.mounted_ = true;
    return m;
}

Mount Mount::ReadOnly(const std::string& hostFolder) {
    Mount m;
    MakeDirs(hostFolder);
    // Linux ignores the read-only flag when a bind mount is first made, so it takes two calls:
    // bind the folder onto itself, then remount that bind read-only.
    if (::mount(hostFolder.c_str(), hostFolder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m.why_ = "bind mount refused: " + std::string(std::strerror(errno));
        return m;
    }
    m.target_ = hostFolder;
    // Set before the remount, because Unmount returns early without it and a refused remount would
    // leave the writable bind in place.
    m.mounted_ = true;
    if (::mount(nullptr, hostFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m.why_ = "read-only remount refused: " + std::string(std::strerror(errno));
        m.Unmount();
    }
    return m;
}

Mount::Mount(Mount&& other) noexcept
    : target_(std::move(other.target_)), why_(std::move(other.why_)), mounted_(other.mounted_) {
    // The moved-from object must no longer count as mounted, or its destructor would detach the
    // mount the new owner still uses.
    other.mounted_ = false;
}

Mount::~Mount() { Unmount(); }

bool Mount::Resize(long long bytes) {
    if (!mounted_) return false;
    std::string options = "size=" + std::to_string(bytes);
    return ::mount("lvtest-tmpfs", target_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

void Mount::Unmount() {
    if (!mounted_) return;
    // Lazily, so that an open handle left by a failed check never keeps the mount behind.
    if (::umount2(target_.c_str(), MNT_DETACH) != 0) std::fprintf(stderr, "umount %s: %s\n", target_.c_str(), std::strerror(errno));
    // Cleared even when the detach failed, so the destructor does not try again after an explicit
    // Unmount.
    mounted_ = false;
}

}  // namespace lvtest
