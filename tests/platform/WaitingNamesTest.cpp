// A temporary file moved to its final name (MoveFileExA without replace) is there for this process
// at once, while the disk gets the name with its group's commit: every call that names the file
// finds it under that name in any letter case, and what needs the name on the disk gets it first.
// The names reach the disk however the process ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_ops.h"
#include "host/machine.h"
#include "host/unnamed_temporaries.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

bool MakeMoved(const char* temp, const char* final, const std::string& bytes) {
    HANDLE h = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    return CloseHandle(h) && ok && MoveFileExA(temp, final, 0);
}

using Names = std::vector<std::string>;

// Holds the names that another thread gives (the committer's) until it is opened, and can make
// the first of them fail as a disk would.
class HeldNames final : public w32::HostLayer {
public:
    explicit HeldNames(w32::HostOps& below) : HostLayer(below), main_(std::this_thread::get_id()) {}
    int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        if (std::this_thread::get_id() != main_) {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [this] { return open_; });
            if (failures_ > 0) {
                --failures_;
                errno = EIO;
                return -1;
            }
        }
        return Below().linkat(fromDir, from, toDir, to, flags);
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void FailNext(int calls) {
        std::lock_guard<std::mutex> guard(lock_);
        failures_ = calls;
    }

private:
    std::thread::id main_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int failures_ = 0;
};

}  // namespace

TEST(WaitingNames, EveryCallThatNamesTheFileFindsItUnderItsFinalName) {
    TestMachine m;
    if (!MakesUnnamedFiles(m)) GTEST_SKIP() << "the file system makes no file without a name";
    struct Use {
        const char* what;
        bool (*use)();
        Names onDisk;  // the folder's names right after the call
    } uses[] = {
        {"its attributes", [] { return GetFileAttributesA("C:\\d\\FINAL.BIN") != INVALID_FILE_ATTRIBUTES; },
         {"Final.bin"}},
        {"a search for the name", [] {
             WIN32_FIND_DATAA data;
             HANDLE h = FindFirstFileA("C:\\d\\final.BIN", &data);
             bool ok = h != INVALID_HANDLE_VALUE && std::string(data.cFileName) == "Final.bin" && data.nFileSizeLow == 7;
             FindClose(h);
             return ok;
         },
         {"Final.bin"}},
        {"a search of its folder", [] {
             WIN32_FIND_DATAA data;
             HANDLE h = FindFirstFileA("C:\\d\\*.BIN", &data);
             bool ok = h != INVALID_HANDLE_VALUE && std::string(data.cFileName) == "Final.bin";
             FindClose(h);
             return ok;
         },
         {"Final.bin"}},
        {"a new file of that name", [] {
             HANDLE h = CreateFileA("C:\\d\\FINAL.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             return h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
         },
         {"Final.bin"}},
        {"opening it", [] {
             HANDLE h = CreateFileA("C:\\d\\final.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             char buf[16] = {};
             DWORD got = 0;
             bool ok = h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &got, nullptr) &&
                       std::string(buf, got) == "waiting";
             CloseHandle(h);
             return ok;
         },
         {"Final.bin"}},
        {"a folder of that name", [] {
             return !CreateDirectoryA("C:\\d\\FINAL.BIN", nullptr) && GetLastError() == ERROR_ALREADY_EXISTS;
         },
         {"Final.bin"}},
        {"another file moved to the name", [] {
             HANDLE h = CreateFileA("C:\\d\\~lv0002.TMP", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                    nullptr);
             CloseHandle(h);
             bool refused = !MoveFileExA("C:\\d\\~lv0002.TMP", "C:\\d\\final.BIN", 0) &&
                            GetLastError() == ERROR_ALREADY_EXISTS;
             return refused && DeleteFileA("C:\\d\\~lv0002.TMP");
         },
         {"Final.bin"}},
        {"removing its folder", [] { return !RemoveDirectoryA("C:\\d") && GetLastError() == ERROR_DIR_NOT_EMPTY; },
         {"Final.bin"}},
        // The file had no name on the disk yet: deleting it leaves nothing to remove there.
        {"deleting it", [] {
             return DeleteFileA("C:\\d\\FINAL.BIN") && GetFileAttributesA("C:\\d\\Final.bin") == INVALID_FILE_ATTRIBUTES;
         },
         {}},
        // Moved on before its name reached the disk: it waits under the new one.
        {"moving it again", [] {
             return MoveFileExA("C:\\d\\FINAL.BIN", "C:\\d\\Other.bin", 0) &&
                    GetFileAttributesA("C:\\d\\final.bin") == INVALID_FILE_ATTRIBUTES;
         },
         {}},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.what);
        ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
        ASSERT_TRUE(MakeMoved("C:\\d\\~lv0001.TMP", "C:\\d\\Final.bin", "waiting"));
        EXPECT_EQ(NamesIn(m.Host("C:\\d")), Names{}) << "the name reaches the disk with its group";
        EXPECT_TRUE(u.use());
        EXPECT_EQ(NamesIn(m.Host("C:\\d")), u.onDisk);
        ASSERT_TRUE(w32::CommitWaitingNames());
        for (const auto& name : NamesIn(m.Host("C:\\d"))) {
            EXPECT_EQ(ReadFile(m.Host("C:\\d\\" + name)), "waiting") << name;
            ASSERT_TRUE(DeleteFileA(("C:\\d\\" + name).c_str()));
        }
        ASSERT_TRUE(RemoveDirectoryA("C:\\d"));
    }
}

// Whatever way the process ends, through the machine's close: the run's error exit (exit code 1)
// keeps every file that was completed, with the program bit where the name asks for it.
TEST(WaitingNames, TheNamesReachTheDiskAsTheProcessEnds) {
    TestMachine m;
    if (!MakesUnnamedFiles(m)) GTEST_SKIP() << "the file system makes no file without a name";
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    pid_t child = ::fork();
    if (child == 0) {
        bool ok = MakeMoved("C:\\d\\~lv0001.TMP", "C:\\d\\a.txt", "first") &&
                  MakeMoved("C:\\d\\~lv0001.TMP", "C:\\d\\lv.exe", "program");
        std::exit(ok ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), (Names{"a.txt", "lv.exe"}));
    EXPECT_EQ(ReadFile(m.Host("C:\\d\\a.txt")), "first");
    EXPECT_EQ(ReadFile(m.Host("C:\\d\\lv.exe")), "program");
    struct stat st;
    ASSERT_EQ(::stat(m.Host("C:\\d\\lv.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "a program can be started";
}

// Past a full group (4,096 files) the names are given on a thread of their own while the
// extraction goes on. Until that thread is done, every call sees the group's files where they
// were moved, and a call that needs one of them waits for its name; what the disk refuses
// there is given again by the next commit.
TEST(WaitingNames, AGroupNamedOnItsOwnThreadIsWaitedForByWhatNeedsIt) {
    TestMachine m;
    if (!MakesUnnamedFiles(m)) GTEST_SKIP() << "the file system makes no file without a name";
    const int files = 4097;  // the last one's move hands the first 4,096 over
    auto nameOf = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        return std::string(name);
    };
    struct Case {
        const char* what;
        int linkFailures;  // of the committer's first names
        std::function<void()> act;
        std::vector<std::pair<std::string, std::string>> changed;  // name -> content ("" : absent)
    };
    const Case cases[] = {
        {"a look at a held file", 0,
         [] { EXPECT_NE(GetFileAttributesA("C:\\d\\F0001.BIN"), INVALID_FILE_ATTRIBUTES); }, {}},
        {"deleting a held file", 0, [] { EXPECT_TRUE(DeleteFileA("C:\\d\\F0002.BIN")); }, {{"f0002.bin", ""}}},
        {"moving a held file on", 0, [] { EXPECT_TRUE(MoveFileExA("C:\\d\\F0003.BIN", "C:\\d\\moved.bin", 0)); },
         {{"f0003.bin", ""}, {"moved.bin", "f0003.bin"}}},
        {"another file moved onto a held name", 0,
         [] {
             HANDLE h = CreateFileA("C:\\d\\~lv0002.TMP", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                    nullptr);
             CloseHandle(h);
             EXPECT_FALSE(MoveFileExA("C:\\d\\~lv0002.TMP", "C:\\d\\F0004.BIN", 0));
             EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
             EXPECT_TRUE(DeleteFileA("C:\\d\\~lv0002.TMP"));
         },
         {}},
        {"a search of the folder", 0,
         [] {
             WIN32_FIND_DATAA data;
             HANDLE h = FindFirstFileA("C:\\d\\*.bin", &data);
             ASSERT_NE(h, INVALID_HANDLE_VALUE);
             int found = 1;
             while (FindNextFileA(h, &data)) ++found;
             FindClose(h);
             EXPECT_EQ(found, 4097);
         },
         {}},
        {"names the disk refuses on the committer's thread", 2, [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
        const std::string d = m.Host("C:\\d");
        w32::HostOps& below = w32::Host();
        HeldNames held(below);
        held.FailNext(c.linkFailures);
        w32::SetHost(&held);
        for (int i = 0; i < files; ++i)
            ASSERT_TRUE(MakeMoved("C:\\d\\~lv0001.TMP", ("C:\\d\\" + nameOf(i)).c_str(), nameOf(i))) << i;
        std::thread opener;
        if (c.linkFailures) {
            held.Open();
        } else {
            EXPECT_EQ(NamesIn(d), Names{}) << "the group is held";
            opener = std::thread([&held] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                held.Open();
            });
        }
        c.act();
        if (opener.joinable()) opener.join();
        EXPECT_TRUE(w32::CommitWaitingNames());
        w32::SetHost(&below);

        std::map<std::string, std::string> expected;
        for (int i = 0; i < files; ++i) expected[nameOf(i)] = nameOf(i);
        for (const auto& [name, content] : c.changed) {
            if (content.empty()) expected.erase(name);
            else expected[name] = content;
        }
        Names names = NamesIn(d);
        ASSERT_EQ(names.size(), expected.size());
        for (const auto& name : names) {
            ASSERT_TRUE(expected.count(name)) << name;
            EXPECT_EQ(ReadFile(d + "/" + name), expected[name]) << name;
        }
        std::filesystem::remove_all(d);
    }
}
