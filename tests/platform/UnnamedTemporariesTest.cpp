// Temporary files made without a name (CreateFileA, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY) behave
// to the caller as files under their temporary name: the rename puts them in place without ever
// replacing, a delete lets them go, and any other use of the name gives it to them on the disk.
// Only their absence from the disk until then shows, and what they leave behind: nothing. The
// rename reaches the disk with the next commit of the names that wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/unnamed_temporaries.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

HANDLE CreateTemporary(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// A temporary file holding `bytes`, written and closed.
bool MakeTemporary(const char* path, const std::string& bytes) {
    HANDLE h = CreateTemporary(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    return CloseHandle(h) && ok;
}

#define SKIP_WITHOUT_UNNAMED_FILES(m) \
    if (!MakesUnnamedFiles(m)) GTEST_SKIP() << "the file system makes no file without a name"

}  // namespace

TEST(UnnamedTemporaries, TheRenameGivesTheFileItsOnlyName) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    ASSERT_TRUE(MakeTemporary("C:\\d\\~lv0001.TMP", "the data"));
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{}) << "no name until the rename";
    ASSERT_TRUE(MoveFileExA("C:\\d\\~lv0001.TMP", "C:\\d\\a.bin", 0));
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{}) << "on the disk with the commit";
    EXPECT_EQ(GetFileAttributesA("C:\\d\\~lv0001.TMP"), INVALID_FILE_ATTRIBUTES);
    // The name is free again.
    ASSERT_TRUE(MakeTemporary("C:\\d\\~lv0001.TMP", "more"));
    ASSERT_TRUE(MoveFileExA("C:\\d\\~LV0001.tmp", "C:\\d\\b.bin", 0)) << "names match in any letter case";
    ASSERT_TRUE(w32::CommitWaitingNames());
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), (std::vector<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(ReadFile(m.Host("C:\\d\\a.bin")), "the data");
    EXPECT_EQ(ReadFile(m.Host("C:\\d\\b.bin")), "more");
}

// The same temporary name may wait in several folders at once, and the files are renamed in any
// order: each rename takes the file of its own folder and name.
TEST(UnnamedTemporaries, EachRenameTakesTheFileOfItsOwnFolderAndName) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\a", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\b", nullptr));
    ASSERT_TRUE(MakeTemporary("C:\\a\\~lv0001.TMP", "a1"));
    // Not waiting in b: nothing to move, and a's file stays where it waits.
    EXPECT_FALSE(MoveFileExA("C:\\b\\~lv0001.TMP", "C:\\b\\none.bin", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(MakeTemporary("C:\\b\\~lv0001.TMP", "b1"));
    ASSERT_TRUE(MakeTemporary("C:\\a\\~lv0002.TMP", "a2"));
    ASSERT_TRUE(MoveFileExA("C:\\b\\~lv0001.TMP", "C:\\b\\one.bin", 0));  // not the oldest
    ASSERT_TRUE(MoveFileExA("C:\\a\\~lv0002.TMP", "C:\\a\\two.bin", 0));
    ASSERT_TRUE(MoveFileExA("C:\\a\\~lv0001.TMP", "C:\\a\\one.bin", 0));
    ASSERT_TRUE(w32::CommitWaitingNames());
    EXPECT_EQ(ReadFile(m.Host("C:\\a\\one.bin")), "a1");
    EXPECT_EQ(ReadFile(m.Host("C:\\a\\two.bin")), "a2");
    EXPECT_EQ(ReadFile(m.Host("C:\\b\\one.bin")), "b1");
    EXPECT_EQ(NamesIn(m.Host("C:\\a")), (std::vector<std::string>{"one.bin", "two.bin"}));
    EXPECT_EQ(NamesIn(m.Host("C:\\b")), std::vector<std::string>{"one.bin"});
}

TEST(UnnamedTemporaries, ARenameNeverReplacesUnlessAsked) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    WriteFile(m.Host("C:\\taken.bin"), "another program's file");
    ASSERT_TRUE(MakeTemporary("C:\\~lv0001.TMP", "ours"));
    EXPECT_FALSE(MoveFileExA("C:\\~lv0001.TMP", "C:\\TAKEN.bin", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(m.Host("C:\\taken.bin")), "another program's file");
    // Taken on the disk after the folder was last looked at: the link finds it.
    ::close(::open(m.Host("C:\\late.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    EXPECT_FALSE(MoveFileExA("C:\\~lv0001.TMP", "C:\\late.bin", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(m.Host("C:\\late.bin")), "");
    // Replacing is a rename over the target.
    ASSERT_TRUE(MoveFileExA("C:\\~lv0001.TMP", "C:\\taken.bin", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFile(m.Host("C:\\taken.bin")), "ours");
    EXPECT_FALSE(FileExists(m.Host("C:\\~lv0001.TMP")));
}

// A name the file system cannot take is refused by the call that gives it, as on the disk, not
// by the commit that would write it there after the caller was told it stood: 100 characters of
// the code page make a Windows name, and 300 bytes on the disk where each takes three.
TEST(UnnamedTemporaries, ANameTheFileSystemCannotTakeIsRefusedAtOnce) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    const std::string longName = "C:\\d\\" + std::string(100, '\x94');  // U+201D each
    // The same answers for a file without a name and for one made with its name on the disk.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "a file without a name" : "a file with a name");
        DWORD flags = unnamed ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
        HANDLE h = CreateFileA(longName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = CreateFileA("C:\\d\\~lv0001.TMP", GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(CloseHandle(h));
        EXPECT_FALSE(MoveFileExA("C:\\d\\~lv0001.TMP", longName.c_str(), 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));
        // The file stays under its old name, and the commit has nothing to refuse.
        EXPECT_NE(GetFileAttributesA("C:\\d\\~lv0001.TMP"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesA(longName.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(w32::CommitWaitingNames());
        ASSERT_TRUE(DeleteFileA("C:\\d\\~lv0001.TMP"));
    }
    EXPECT_TRUE(w32::CommitWaitingNames());
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{});
}

TEST(UnnamedTemporaries, ADeleteLetsTheFileGo) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    ASSERT_TRUE(MakeTemporary("C:\\d\\~lv0001.TMP", "half a file"));
    EXPECT_TRUE(DeleteFileA("C:\\d\\~lv0001.TMP"));
    EXPECT_FALSE(DeleteFileA("C:\\d\\~lv0001.TMP"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExA("C:\\d\\~lv0001.TMP", "C:\\d\\a.bin", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{});
    EXPECT_TRUE(RemoveDirectoryA("C:\\d"));
}

TEST(UnnamedTemporaries, AnyOtherUseOfTheNameFindsTheFile) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    struct Use {
        const char* what;
        bool (*use)();
    } uses[] = {
        {"its attributes", [] { return GetFileAttributesA("C:\\d\\~lv0001.TMP") != INVALID_FILE_ATTRIBUTES; }},
        {"a new file of that name", [] {
             HANDLE h = CreateTemporary("C:\\d\\~LV0001.TMP");
             return h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
         }},
        {"opening it", [] {
             HANDLE h = CreateFileA("C:\\d\\~lv0001.TMP", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             char buf[16] = {};
             DWORD got = 0;
             bool ok = h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &got, nullptr) &&
                       std::string(buf, got) == "waiting";
             CloseHandle(h);
             return ok;
         }},
        {"a search of its folder", [] {
             WIN32_FIND_DATAA data;
             HANDLE h = FindFirstFileA("C:\\d\\*.TMP", &data);
             bool ok = h != INVALID_HANDLE_VALUE && std::string(data.cFileName) == "~lv0001.TMP";
             FindClose(h);
             return ok;
         }},
        {"removing its folder", [] { return !RemoveDirectoryA("C:\\d") && GetLastError() == ERROR_DIR_NOT_EMPTY; }},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.what);
        ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
        ASSERT_TRUE(MakeTemporary("C:\\d\\~lv0001.TMP", "waiting"));
        EXPECT_TRUE(u.use());
        // From then on it is a file under that name, renamed as any file.
        EXPECT_EQ(ReadFile(m.Host("C:\\d\\~lv0001.TMP")), "waiting");
        EXPECT_TRUE(MoveFileExA("C:\\d\\~lv0001.TMP", "C:\\d\\a.bin", 0));
        EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{"a.bin"});
        ASSERT_TRUE(DeleteFileA("C:\\d\\a.bin"));
        ASSERT_TRUE(RemoveDirectoryA("C:\\d"));
    }
}

TEST(UnnamedTemporaries, AKilledProcessLeavesNothing) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    pid_t child = ::fork();
    if (child == 0) {
        MakeTemporary("C:\\d\\~lv0001.TMP", "complete");
        HANDLE h = CreateTemporary("C:\\d\\~lv0002.TMP");
        DWORD done = 0;
        WriteFile(h, "half", 4, &done, nullptr);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(NamesIn(m.Host("C:\\d")), std::vector<std::string>{});
}

// Past what the open-file limit allows to wait, the oldest files get their names and let go of
// their descriptors; every file still reaches its final name.
TEST(UnnamedTemporaries, TooManyWaitingFilesGetTheirNames) {
    TestMachine m;
    SKIP_WITHOUT_UNNAMED_FILES(m);
    ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
    pid_t child = ::fork();
    if (child == 0) {
        // A fresh machine in the child, under a hard limit of 1,100 descriptors: 76 may wait.
        struct rlimit rl = {1100, 1100};
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) ::_exit(10);
        w32::Machine::Reset();
        w32::Machine::Get();
        const int files = 100;
        for (int i = 0; i < files; ++i) {
            char temp[32];
            std::snprintf(temp, sizeof temp, "C:\\d\\~lv%04X.TMP", i + 1);
            if (!MakeTemporary(temp, std::to_string(i))) ::_exit(11);
        }
        if (NamesIn(m.Host("C:\\d")).size() != 24) ::_exit(12);
        for (int i = 0; i < files; ++i) {
            char temp[32], final[32];
            std::snprintf(temp, sizeof temp, "C:\\d\\~lv%04X.TMP", i + 1);
            std::snprintf(final, sizeof final, "C:\\d\\f%d.bin", i);
            if (!MoveFileExA(temp, final, 0)) ::_exit(13);
        }
        if (!w32::CommitWaitingNames()) ::_exit(16);
        for (int i = 0; i < files; ++i)
            if (ReadFile(m.Host("C:\\d\\f" + std::to_string(i) + ".bin")) != std::to_string(i)) ::_exit(14);
        ::_exit(NamesIn(m.Host("C:\\d")).size() == size_t(files) ? 0 : 15);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: limit, 11: create, 12: not 24 named, 13: move, 14: content, 15: left, 16: commit";
}
