// Folders and names that change under the path layer, which keeps folders open between calls:
// what another program renames, replaces, adds or removes is seen by the next call that asks,
// and what the platform itself moves or removes is never reached through a stale folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

HANDLE Create(const char* path, DWORD disposition) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Make(const char* path) {
    HANDLE h = Create(path, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

TEST(PathsChanges, WhatAnotherProgramChangesIsSeenByTheNextCall) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\App", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\App\\Data", nullptr));
    ASSERT_TRUE(Make("C:\\App\\Data\\one.txt"));
    ASSERT_NE(GetFileAttributesA("c:\\app\\data\\ONE.TXT"), INVALID_FILE_ATTRIBUTES);  // names read, folders open
    const std::string data = m.Host("C:\\App\\Data");

    // A file another program adds in another letter case, and one it removes.
    WriteFile(data + "/Two.TXT", "2");
    ASSERT_EQ(std::remove((data + "/one.txt").c_str()), 0);
    EXPECT_NE(GetFileAttributesA("C:\\App\\Data\\two.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Make("C:\\App\\Data\\TWO.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
    EXPECT_EQ(GetFileAttributesA("C:\\App\\Data\\one.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileExists(data + "/two.txt"));

    // The folder renamed away and a new one made under its name: calls reach the new folder.
    std::filesystem::rename(data, m.Host("C:\\App\\Old"));
    MakeDirs(data);
    EXPECT_EQ(GetFileAttributesA("C:\\App\\Data\\Two.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Make("C:\\App\\Data\\three.txt"));
    EXPECT_TRUE(FileExists(data + "/three.txt"));
    EXPECT_FALSE(FileExists(m.Host("C:\\App\\Old") + "/three.txt"));

    // A folder of the path replaced by a link to a folder outside the drive: not followed.
    const std::string outside = m.Root() + "/outside";
    MakeDirs(outside + "/Data");
    std::filesystem::rename(m.Host("C:\\App"), m.Host("C:\\App2"));
    ASSERT_EQ(::symlink(outside.c_str(), m.Host("C:\\App").c_str()), 0);
    EXPECT_EQ(GetFileAttributesA("C:\\App\\Data"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Make("C:\\App\\Data\\four.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CreateDirectoryA("C:\\App\\Data\\Sub", nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(outside + "/Data"));
}

TEST(PathsChanges, FoldersTheMachineMovesOrRemovesAreNotReachedAgain) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\A", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\A\\B", nullptr));
    ASSERT_TRUE(Make("C:\\A\\B\\x.txt"));

    ASSERT_TRUE(MoveFileExA("C:\\A", "C:\\C", 0));
    EXPECT_NE(GetFileAttributesA("C:\\C\\B\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\A\\B\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Make("C:\\A\\B\\y.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

    // Removed and made again: the new folder is empty and takes new files.
    ASSERT_TRUE(DeleteFileA("C:\\C\\B\\x.txt"));
    ASSERT_TRUE(RemoveDirectoryA("C:\\C\\B"));
    ASSERT_TRUE(CreateDirectoryA("C:\\c\\b", nullptr));
    EXPECT_EQ(GetFileAttributesA("C:\\C\\B\\x.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Make("C:\\C\\B\\z.txt"));
    EXPECT_TRUE(FileExists(m.Host("C:\\C") + "/b/z.txt"));
}

TEST(PathsChanges, ActsRightAfterALookStillSeeAFileMadeMeanwhile) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\W", nullptr));
    EXPECT_EQ(GetFileAttributesA("C:\\W\\f.txt"), INVALID_FILE_ATTRIBUTES);  // the folder just looked at
    WriteFile(m.Host("C:\\W") + "/f.txt", "theirs");                          // then another program

    HANDLE h = Create("C:\\W\\f.txt", OPEN_ALWAYS);  // opens theirs, and says so
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(m.Host("C:\\W") + "/f.txt"), "theirs");

    WriteFile(m.Host("C:\\W") + "/g.txt", "theirs too");
    EXPECT_FALSE(Make("C:\\W\\g.txt"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
    ASSERT_TRUE(Make("C:\\W\\h.tmp"));
    WriteFile(m.Host("C:\\W") + "/h.txt", "in the way");
    EXPECT_FALSE(MoveFileExA("C:\\W\\h.tmp", "C:\\W\\h.txt", 0));  // never replaced
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(m.Host("C:\\W") + "/h.txt"), "in the way");
    EXPECT_TRUE(DeleteFileA("C:\\W\\g.txt"));
    EXPECT_FALSE(FileExists(m.Host("C:\\W") + "/g.txt"));
}
