// Folders and names that change under the path layer, which keeps folders open between calls:
// what another program renames, replaces, adds or removes is seen by the next call that asks,
// and what the platform itself moves or removes is never reached through a stale folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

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

// Another program changes a folder right after one of our calls looked at it: our next call sees
// the change whether it comes at once, after a change of our own, or a while later, and whatever
// the folder's modification time says (two changes within the file system's time granularity
// leave it the same). Afterwards no two names in the folder differ only in letter case.
TEST(PathsChanges, AChangeFromOutsideIsSeenByTheNextCallHoweverSoonItComes) {
    struct Case {
        const char* what;
        int waitMs;  // between their change and our next call
        std::function<void(const std::string& folder)> theirs;
        std::function<void(const std::string& folder)> ours;  // with what each call must say
    };
    const auto theyWriteFoo = [](const std::string& d) { WriteFile(d + "/Foo.txt", "theirs"); };
    const auto fooIsFound = [](const std::string& d) {
        EXPECT_NE(GetFileAttributesA("C:\\D\\FOO.TXT"), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(Make("C:\\D\\FOO.TXT"));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
        EXPECT_EQ(ReadFile(d + "/Foo.txt"), "theirs");
    };
    const Case cases[] = {
        {"our create of another name, then a look and a create", 0, theyWriteFoo,
         [&](const std::string& d) {
             EXPECT_TRUE(Make("C:\\D\\bar.txt"));
             fooIsFound(d);
         }},
        {"our create of another name, then a look and a create 100 ms later", 0, theyWriteFoo,
         [&](const std::string& d) {
             EXPECT_TRUE(Make("C:\\D\\bar.txt"));
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             fooIsFound(d);
         }},
        {"a create at once", 0, theyWriteFoo,
         [](const std::string&) {
             EXPECT_FALSE(Make("C:\\D\\FOO.TXT"));
             EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
         }},
        {"a create a while later", 100, theyWriteFoo,
         [](const std::string&) {
             EXPECT_FALSE(Make("C:\\D\\FOO.TXT"));
             EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
         }},
        {"a rename onto their name at once", 0, theyWriteFoo,
         [](const std::string& d) {
             EXPECT_FALSE(MoveFileExA("C:\\D\\mine.tmp", "C:\\D\\FOO.TXT", 0));
             EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
             EXPECT_TRUE(FileExists(d + "/mine.tmp"));
         }},
        {"a rename of a file that waits without a name onto their name", 0, theyWriteFoo,
         [](const std::string& d) {
             HANDLE h = CreateFileA("C:\\D\\~lv0001.TMP", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
             ASSERT_NE(h, INVALID_HANDLE_VALUE);
             DWORD done = 0;
             EXPECT_TRUE(WriteFile(h, "mine", 4, &done, nullptr));
             CloseHandle(h);
             EXPECT_FALSE(MoveFileExA("C:\\D\\~lv0001.TMP", "C:\\D\\foo.TXT", 0));
             EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
             EXPECT_TRUE(DeleteFileA("C:\\D\\~lv0001.TMP"));
             EXPECT_EQ(ReadFile(d + "/Foo.txt"), "theirs");
         }},
        {"a look at once", 0, theyWriteFoo,
         [](const std::string&) { EXPECT_NE(GetFileAttributesA("C:\\D\\FOO.TXT"), INVALID_FILE_ATTRIBUTES); }},
        {"a create of the name they removed, at once", 0,
         [](const std::string& d) { ASSERT_EQ(std::remove((d + "/Gone.txt").c_str()), 0); },
         [](const std::string& d) {
             EXPECT_TRUE(Make("C:\\D\\GONE.TXT"));
             EXPECT_TRUE(FileExists(d + "/GONE.TXT"));
         }},
        {"a look at the names of their rename, at once", 0,
         [](const std::string& d) { std::filesystem::rename(d + "/Gone.txt", d + "/Here.txt"); },
         [](const std::string&) {
             EXPECT_NE(GetFileAttributesA("C:\\D\\HERE.TXT"), INVALID_FILE_ATTRIBUTES);
             EXPECT_EQ(GetFileAttributesA("C:\\D\\gone.txt"), INVALID_FILE_ATTRIBUTES);
             EXPECT_FALSE(MoveFileExA("C:\\D\\mine.tmp", "C:\\D\\here.TXT", 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine m;
        ASSERT_TRUE(CreateDirectoryA("C:\\D", nullptr));
        ASSERT_TRUE(Make("C:\\D\\mine.tmp"));
        ASSERT_TRUE(Make("C:\\D\\Gone.txt"));
        ASSERT_EQ(GetFileAttributesA("C:\\D\\ZZZ"), INVALID_FILE_ATTRIBUTES);  // the folder's names read just now
        const std::string d = m.Host("C:\\D");
        c.theirs(d);
        if (c.waitMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        c.ours(d);
        std::set<std::string> folded;
        for (const auto& e : std::filesystem::directory_iterator(d)) {
            std::string name = e.path().filename().string();
            for (char& ch : name) ch = char(std::tolower((unsigned char)ch));
            EXPECT_TRUE(folded.insert(name).second) << "two names differ only in case: " << name;
        }
    }
}
