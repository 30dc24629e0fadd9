// Targets the installer cannot write to: a read-only folder (root ignores permissions, so a
// read-only bind mount, else the immutable attribute), a path that runs through an existing
// file, and a folder name with characters Windows forbids. Each ends with a clear error box
// (EFCreateError naming the first file) and exit code 1, and nothing on the drive is touched:
// its listing (names, sizes, modes, times) is the same before and after.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "InstallChecks.h"
#include "Mounts.h"

using namespace lvtest;

namespace {

// A folder made read-only for root too, undone when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& host) : mount_(Mount::ReadOnly(host)), host_(host) {
        if (mount_.Ok()) return;
        why_ = mount_.Why();
        int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!immutable_) why_ += "; the immutable attribute refused too";
        if (fd >= 0) ::close(fd);
    }
    ~ReadOnlyFolder() {
        if (!immutable_) return;
        int fd = ::open(host_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    bool Ok() const { return mount_.Ok() || immutable_; }
    const std::string& Why() const { return why_; }

private:
    Mount mount_;
    std::string host_, why_;
    bool immutable_ = false;
};

struct BadTarget {
    const char* what;
    const char* typed;      // the folder typed into the welcome dialog
    const char* readOnly;   // a folder made read-only first (Windows path), or null
    const char* fileAt;     // a file put there first (Windows path), or null
    const char* folderAt;   // a folder made first (Windows path), or null
};

void PrintTo(const BadTarget& c, std::ostream* os) { *os << c.what << " (" << c.typed << ")"; }

class BadTargets : public ::testing::TestWithParam<BadTarget> {};

TEST_P(BadTargets, ErrorBoxExitOneAndNothingTouched) {
    const BadTarget& c = GetParam();
    TestMachine m;
    if (c.folderAt) MakeDirs(m.Host(c.folderAt));
    if (c.fileAt) WriteFile(m.Host(c.fileAt), "a file where a folder would go");
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (c.readOnly) {
        readOnly = std::make_unique<ReadOnlyFolder>(m.Host(c.readOnly));
        if (!readOnly->Ok()) GTEST_SKIP() << "no way to make a folder read-only for root here: " << readOnly->Why();
    }
    const std::string drive = m.Root() + "/drive_c";
    const auto before = Listing(drive);

    SetupRun r = RunSetup(m, InstallScript(c.typed, false) + "expect message \"Application Error\"\nclick ok\n");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto boxes = m.TraceCalls("MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u);
    std::string file = std::string(c.typed) + "\\Corvandel\\Lumivane\\lv.exe", escaped;
    for (char ch : file) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_NE(boxes[0].find("[null, \"Exception EFCreateError in module setup at "), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(".\\nCannot create file " + escaped + ".\", \"Application Error\", 8208]"),
              std::string::npos)
        << boxes[0];

    EXPECT_EQ(Listing(drive), before);
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), "<missing>");
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, BadTargets,
    ::testing::Values(
        BadTarget{"ReadOnlyTargetFolder", "C:\\Locked", "C:\\Locked\\Corvandel\\Lumivane", nullptr,
                  "C:\\Locked\\Corvandel\\Lumivane"},
        BadTarget{"ReadOnlyChosenFolder", "C:\\Locked", "C:\\Locked", nullptr, "C:\\Locked"},
        BadTarget{"ChosenFolderIsAFile", "C:\\target", nullptr, "C:\\target", nullptr},
        BadTarget{"ProductFolderIsAFile", "C:\\Program Files", nullptr, "C:\\Program Files\\Corvandel", nullptr},
        BadTarget{"VerticalBarInTheName", "C:\\bad|name", nullptr, nullptr, nullptr},
        BadTarget{"AngleBracketsAndAsterisk", "C:\\Program Files\\<new>*", nullptr, nullptr, nullptr},
        BadTarget{"ColonInsideTheName", "C:\\Program Files\\a:b", nullptr, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<BadTarget>& info) { return std::string(info.param.what); });

}  // namespace
