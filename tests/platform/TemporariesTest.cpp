// Temporary files of processes that were killed: the next process on the machine removes them,
// and the second name a kill between link and unlink leaves, but never a file of a process that
// still runs, nor a file that was not made as a temporary. The machines here make temporary files
// under their names from the start (no-unnamed-files), as on file systems that cannot make a file
// without a name; the unnamed ones are in UnnamedTemporariesTest.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "host/machine.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

const char kNamedTemporaries[] = "fault = no-unnamed-files\n";

HANDLE CreateNew(const std::string& path, DWORD attributes) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
}

bool Write(HANDLE h, const std::string& bytes) {
    DWORD done = 0;
    return WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
}

// A process of the machine: it runs `body` and then either dies by SIGKILL, ends normally, or
// stays alive until Kill().
class MachineProcess {
public:
    enum class End { Killed, Exits, StaysAlive };
    MachineProcess(End end, const std::function<void()>& body) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            body();
            if (::write(ready[1], "x", 1) != 1) ::_exit(3);
            if (end == End::Killed) ::raise(SIGKILL);
            if (end == End::Exits) std::exit(0);
            char c;
            while (::read(hold[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        char c;
        ok_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        if (end != End::StaysAlive) Wait();
    }
    ~MachineProcess() { Kill(); }
    bool Ok() const { return ok_; }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    void Wait() {
        if (hold_ >= 0) ::close(hold_);
        hold_ = -1;
        WaitExitCode(pid_);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int hold_ = -1;
    bool ok_ = false;
};

// The next process opening the machine.
void OpenTheMachineAgain() {
    w32::Machine::Reset();
    w32::Machine::Get();
}

std::vector<std::string> RunLists(const TestMachine& m) {
    std::vector<std::string> lists;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(m.Root() + "/.temporaries", ec))
        if (e.path().filename().string().rfind("run-", 0) == 0) lists.push_back(e.path().filename().string());
    return lists;
}

// The names in a folder that start with `prefix` (what a child's GetTempFileNameA made).
std::vector<std::string> Named(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().string());
    return names;
}

nlink_t Links(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 ? st.st_nlink : 0;
}

}  // namespace

TEST(Temporaries, WhatAKilledRunLeftIsRemovedByTheNextRun) {
    TestMachine m(kNamedTemporaries);
    ASSERT_TRUE(CreateDirectoryA("C:\\t", nullptr));
    WriteFile(m.Host("C:\\t\\~lv0003.TMP"), "a file of the user's that only looks temporary");
    MachineProcess killed(MachineProcess::End::Killed, [&] {
        // Made by GetTempFileNameA and left as it is.
        char name[MAX_PATH];
        GetTempFileNameA("C:\\t", "lnk", 0, name);
        // Being written when the kill came.
        HANDLE h = CreateNew("C:\\t\\~lv0001.TMP", FILE_ATTRIBUTE_TEMPORARY);
        Write(h, "half of it");
        // Complete and linked to its final name, killed before the temporary name was unlinked.
        h = CreateNew("C:\\t\\~lv0002.TMP", FILE_ATTRIBUTE_TEMPORARY);
        Write(h, "the whole file");
        CloseHandle(h);
        if (::link(m.Host("C:\\t\\~lv0002.TMP").c_str(), m.Host("C:\\t\\lv.exe").c_str()) != 0) ::_exit(4);
        // Not made as a temporary: not the platform's to remove.
        CloseHandle(CreateNew("C:\\t\\kept.TMP", FILE_ATTRIBUTE_NORMAL));
        // The name was taken: the user's file is no temporary of this run.
        CreateNew("C:\\t\\~lv0003.TMP", FILE_ATTRIBUTE_TEMPORARY);
    });
    ASSERT_TRUE(killed.Ok());
    ASSERT_EQ(Named(m.Host("C:\\t"), "lnk").size(), 1u);
    ASSERT_EQ(Links(m.Host("C:\\t\\lv.exe")), 2u);
    ASSERT_EQ(RunLists(m).size(), 1u);

    OpenTheMachineAgain();
    struct {
        const char* path;
        bool stays;
    } expected[] = {{"C:\\t\\~lv0001.TMP", false}, {"C:\\t\\~lv0002.TMP", false}, {"C:\\t\\lv.exe", true},
                    {"C:\\t\\kept.TMP", true}, {"C:\\t\\~lv0003.TMP", true}};
    EXPECT_EQ(Named(m.Host("C:\\t"), "lnk"), std::vector<std::string>{});
    for (const auto& e : expected) EXPECT_EQ(FileExists(m.Host(e.path)), e.stays) << e.path;
    EXPECT_EQ(ReadFile(m.Host("C:\\t\\lv.exe")), "the whole file");
    EXPECT_EQ(Links(m.Host("C:\\t\\lv.exe")), 1u) << "the installed file keeps one name";
    EXPECT_EQ(ReadFile(m.Host("C:\\t\\~lv0003.TMP")), "a file of the user's that only looks temporary");
    EXPECT_EQ(RunLists(m), std::vector<std::string>{});
}

TEST(Temporaries, ALiveRunsTemporariesAreNeverTouched) {
    TestMachine m(kNamedTemporaries);
    ASSERT_TRUE(CreateDirectoryA("C:\\u", nullptr));
    // A killed run used the name ~lv0001.TMP, renamed it into place, and died later.
    MachineProcess killed(MachineProcess::End::Killed, [] {
        HANDLE h = CreateNew("C:\\u\\~lv0001.TMP", FILE_ATTRIBUTE_TEMPORARY);
        Write(h, "installed");
        CloseHandle(h);
        MoveFileExA("C:\\u\\~lv0001.TMP", "C:\\u\\a.bin", 0);
    });
    ASSERT_TRUE(killed.Ok());
    // A run that is still writing has the same name now, and a second temporary closed but not
    // yet renamed.
    MachineProcess live(MachineProcess::End::StaysAlive, [] {
        HANDLE h = CreateNew("C:\\u\\~lv0001.TMP", FILE_ATTRIBUTE_TEMPORARY);
        Write(h, "being written");
        h = CreateNew("C:\\u\\~lv0002.TMP", FILE_ATTRIBUTE_TEMPORARY);
        Write(h, "written, about to be renamed");
        CloseHandle(h);
    });
    ASSERT_TRUE(live.Ok());

    OpenTheMachineAgain();
    EXPECT_EQ(ReadFile(m.Host("C:\\u\\~lv0001.TMP")), "being written");
    EXPECT_EQ(ReadFile(m.Host("C:\\u\\~lv0002.TMP")), "written, about to be renamed");
    EXPECT_EQ(ReadFile(m.Host("C:\\u\\a.bin")), "installed");
    EXPECT_EQ(RunLists(m).size(), 1u) << "the killed run's list is gone, the live run's stays";

    // Once that run is killed too, the next process removes its temporaries.
    live.Kill();
    OpenTheMachineAgain();
    EXPECT_FALSE(FileExists(m.Host("C:\\u\\~lv0001.TMP")));
    EXPECT_FALSE(FileExists(m.Host("C:\\u\\~lv0002.TMP")));
    EXPECT_EQ(ReadFile(m.Host("C:\\u\\a.bin")), "installed");
    EXPECT_EQ(RunLists(m), std::vector<std::string>{});
}

TEST(Temporaries, ARunThatEndsNormallyDropsItsList) {
    TestMachine m(kNamedTemporaries);
    MachineProcess ends(MachineProcess::End::Exits, [&] {
        char name[MAX_PATH];
        GetTempFileNameA("C:\\", "tmp", 0, name);
        HANDLE h = CreateNew("C:\\~lv0001.TMP", FILE_ATTRIBUTE_TEMPORARY);
        CloseHandle(h);
        DeleteFileA("C:\\~lv0001.TMP");
    });
    ASSERT_TRUE(ends.Ok());
    EXPECT_EQ(RunLists(m), std::vector<std::string>{});
    // What it chose to leave is its own business, as on Windows.
    OpenTheMachineAgain();
    EXPECT_EQ(Named(m.Host("C:"), "tmp").size(), 1u);
}
