// The platform's path mapping: drives, separators, letter case, invalid names, the drive's
// root as a ceiling, the current directory and double-byte code pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/machine.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

TEST(Paths, BothSeparatorsAndAnyLetterCaseReachTheSameFile) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
    HANDLE h = CreateFileA("C:/Data/Report.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(m.Root() + "/drive_c/Data/Report.TXT"));
    for (const char* spelling : {"c:\\data\\report.txt", "C:\\DATA/REPORT.txt", "c:/Data\\\\report.Txt"}) {
        SCOPED_TRACE(spelling);
        EXPECT_NE(GetFileAttributesA(spelling), INVALID_FILE_ATTRIBUTES);
        WIN32_FIND_DATAA fd;
        HANDLE f = FindFirstFileA(spelling, &fd);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        EXPECT_STREQ(fd.cFileName, "Report.TXT");  // the case it was created with
        FindClose(f);
    }
    // Opening under another spelling must not make a second file.
    h = CreateFileA("c:\\DATA\\report.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(m.Root() + "/drive_c/Data")) (void)e, ++n;
    EXPECT_EQ(n, 1u);
}

TEST(Paths, InvalidNamesAreRejected) {
    TestMachine m;
    for (const char* bad : {"C:\\a<b", "C:\\a>b", "C:\\a\"b", "C:\\a|b", "C:\\a?b", "C:\\a*b", "C:\\x:y", "C:\\tab\there"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CreateDirectoryA(bad, nullptr));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    }
}

TEST(Paths, NoPathLeavesItsDrive) {
    TestMachine m;
    for (const char* p : {"C:\\..\\..\\escaped", "C:/../../../escaped2", "C:\\Program Files\\..\\..\\..\\escaped3"}) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(CreateDirectoryA(p, nullptr));
    }
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/escaped"));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/escaped2"));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/escaped3"));
    EXPECT_FALSE(DirExists(m.Root() + "/escaped"));
    EXPECT_NE(GetFileAttributesA("C:\\..") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Paths, UnknownDrivesAndNetworkPathsFail) {
    TestMachine m;
    EXPECT_EQ(GetFileAttributesA("Q:\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("\\\\server\\share\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_NETPATH);
}

TEST(Paths, ExtraDrivesFromTheProfile) {
    TestMachine m("drive D = extra-d\n");
    ASSERT_TRUE(CreateDirectoryA("D:\\Apps", nullptr));
    EXPECT_TRUE(DirExists(m.Root() + "/extra-d/Apps"));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/WINDOWS/system32"));
}

TEST(Paths, RelativePathsFollowTheCurrentDirectory) {
    TestMachine m;
    MakeDirs(m.Root() + "/drive_c/work");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir((m.Root() + "/drive_c/work").c_str()), 0);
    w32::Machine::Reset();
    char buf[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buf), 7u);
    EXPECT_STREQ(buf, "C:\\work");
    EXPECT_TRUE(CreateDirectoryA("Corvandel", nullptr));
    EXPECT_TRUE(CreateDirectoryA("Corvandel\\Lumivane", nullptr));
    EXPECT_TRUE(CreateDirectoryA("..\\up", nullptr));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/work/Corvandel/Lumivane"));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/up"));
    ASSERT_EQ(chdir(old), 0);
}

TEST(Paths, ACurrentDirectoryOutsideTheDrivesIsADriveOfItsOwn) {
    TestMachine m;
    std::string outside = m.Root() + "/outside";
    MakeDirs(outside);
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(outside.c_str()), 0);
    w32::Machine::Reset();
    EXPECT_TRUE(CreateDirectoryA("here", nullptr));
    EXPECT_TRUE(CreateDirectoryA("..\\..\\climb", nullptr));
    EXPECT_TRUE(DirExists(outside + "/here"));
    EXPECT_TRUE(DirExists(outside + "/climb"));  // ".." stops at the current directory's drive root
    char buf[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, buf);
    EXPECT_STREQ(buf, "Z:\\");
    ASSERT_EQ(chdir(old), 0);
}

TEST(Paths, LetterCaseBeyondAsciiUnderCodePage1252) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\\xC4pfel", nullptr));  // "Äpfel"
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/\xC3\x84pfel"));
    EXPECT_NE(GetFileAttributesA("C:\\\xE4PFEL"), INVALID_FILE_ATTRIBUTES);  // "äPFEL"
    EXPECT_FALSE(CreateDirectoryA("C:\\\xE4pfel", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
}

TEST(Paths, DoubleByteTrailBytesAreNotSeparatorsUnderCodePage932) {
    TestMachine m("codepage = 932\n");
    // 0x95 0x5C is one character in code page 932; its second byte is the backslash's code.
    ASSERT_TRUE(CreateDirectoryA("C:\\\x95\x5C", nullptr));
    EXPECT_TRUE(DirExists(m.Root() + "/drive_c/\xE8\xA1\xA8"));
    HANDLE h = CreateFileA("C:\\\x95\x5C\\\x95\x5C.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(m.Root() + "/drive_c/\xE8\xA1\xA8/\xE8\xA1\xA8.txt"));
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA("C:\\\x95\x5C\\*.txt", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "\x95\x5C.txt");
    FindClose(f);
}

// Paths come in runs of one folder, and the folder part of the last one is not worked out again:
// a path that shares it must still follow every rule for its own last name, and a folder changed
// on the disk in between must be seen.
TEST(Paths, APathInTheFolderJustResolvedFollowsEveryRule) {
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\Data", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\Data\\Sub", nullptr));
    WriteFile(m.Root() + "/drive_c/Data/Report.TXT", "x");
    const DWORD kFile = FILE_ATTRIBUTE_ARCHIVE, kFolder = FILE_ATTRIBUTE_DIRECTORY, kNone = INVALID_FILE_ATTRIBUTES;
    struct Case {
        std::string path;
        DWORD attributes;  // FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_ARCHIVE: that bit is set
        DWORD error;       // when kNone
    } cases[] = {
        {"C:\\Data\\Report.TXT", kFile, 0},
        {"C:\\Data\\report.txt. . ", kFile, 0},  // trailing dots and spaces dropped
        {"C:\\Data\\SUB", kFolder, 0},
        {"C:\\Data\\..", kFolder, 0},
        {"C:\\Data\\.", kFolder, 0},
        {"C:\\Data\\...", kNone, ERROR_INVALID_NAME},
        {"C:\\Data\\a<b", kNone, ERROR_INVALID_NAME},
        {"C:\\Data\\" + std::string(256, 'x'), kNone, ERROR_FILENAME_EXCED_RANGE},
        {"C:\\Data\\missing", kNone, ERROR_FILE_NOT_FOUND},
        {"C:\\Data\\Report.TXT\\x", kNone, ERROR_PATH_NOT_FOUND},
        {"c:/data/REPORT.txt", kFile, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(GetFileAttributesA("C:\\Data\\Report.TXT"), kNone);  // the folder part just resolved
        DWORD attributes = GetFileAttributesA(c.path.c_str());
        if (c.attributes == kNone) {
            EXPECT_EQ(attributes, kNone);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            ASSERT_NE(attributes, kNone);
            EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, c.attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    // Another program renames the folder: the same text leads nowhere, the new one to the file.
    ASSERT_NE(GetFileAttributesA("C:\\Data\\Report.TXT"), kNone);
    std::filesystem::rename(m.Root() + "/drive_c/Data", m.Root() + "/drive_c/Moved");
    EXPECT_EQ(GetFileAttributesA("C:\\Data\\Report.TXT"), kNone);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_NE(GetFileAttributesA("C:\\Moved\\Report.TXT"), kNone);
    // ...and makes a new one under the old name: found there, not in the folder it replaced.
    MakeDirs(m.Root() + "/drive_c/Data");
    WriteFile(m.Root() + "/drive_c/Data/New.txt", "y");
    EXPECT_EQ(GetFileAttributesA("C:\\Data\\Report.TXT"), kNone);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_NE(GetFileAttributesA("C:\\Data\\new.TXT"), kNone);
}
