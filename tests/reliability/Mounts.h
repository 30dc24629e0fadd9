// Real file systems for the trials: a size-limited tmpfs (a disk that fills for real) and a
// read-only bind mount (a folder that even root cannot write to). Both need the right to mount;
// where the sandbox refuses it, Ok() is false and Why() says what failed, so the test can skip.
// The mount is undone when the object goes, so declare it after the machine that holds it.
#pragma once
#include <string>

namespace lvtest {

class Mount {
public:
    // A tmpfs of `bytes` bytes at hostFolder (created if missing).
    static Mount Tmpfs(const std::string& hostFolder, long long bytes);
    // hostFolder mounted read-only onto itself.
    static Mount ReadOnly(const std::string& hostFolder);

    Mount(Mount&& other) noexcept;
    Mount& operator=(Mount&&) = delete;
    ~Mount();

    bool Ok() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // Gives a tmpfs a new size (to free space after a run that filled it).
    bool Resize(long long bytes);
    void Unmount();

private:
    Mount() = default;
    std::string target_, why_;
    bool mounted_ = false;
};

}  // namespace lvtest
