// File and folder functions: dispositions, errors, the disk-full fault, searches, renames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {
// Opens for reading and writing with no sharing, so the disposition is all that varies. The caller
// owns the handle, and can read GetLastError straight afterwards.
HANDLE Create(const char* path, DWORD disposition) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

TEST(Files, CreateAlwaysCreatesOrTruncates) {
    TestMachine m;
    HANDLE h = Create("C:\\a.txt", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS succeeds either way; the last error alone tells a new file from one that was
    // truncated, so it is set on success too.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadFile(m.Root() + "/drive_c/a.txt"), "hello");
    // Another letter case must reach the same file: the host's a.txt is found empty afterwards.
    h = Create("C:\\A.TXT", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(m.Root() + "/drive_c/a.txt"), "");
    // The handle was closed just above, so a second close must fail.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(Files, CreationErrorsCarryWin32Codes) {
    TestMachine m;
    struct Case {
        const char* path;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"C:\\WINDOWS", CREATE_ALWAYS, ERROR_ACCESS_DENIED},         // a folder
        {"C:\\missing\\x.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},  // no such folder
        {"C:\\nothing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\bad|name.txt", CREATE_ALWAYS, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Create(c.path, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HANDLE h = Create("C:\\once.txt", CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // CREATE_NEW refuses an existing file with ERROR_FILE_EXISTS, not the ERROR_ALREADY_EXISTS
    // that CREATE_ALWAYS leaves.
    EXPECT_EQ(Create("C:\\once.txt", CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
}

TEST(Files, ReadOnlyFolderDeniesCreation) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TestMachine m;
    ASSERT_TRUE(CreateDirectoryA("C:\\locked", nullptr));
    // Mode 0555 lets the folder be listed and entered but not written to, so the refusal comes
    // from the host's own permissions.
    chmod((m.Root() + "/drive_c/locked").c_str(), 0555);
    EXPECT_EQ(Create("C:\\locked\\x", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(Files, DiskFullFaultStopsWritesAfterItsLimit) {
    TestMachine m("fault = disk-full-after 10\n");
    HANDLE h = Create("C:\\big.bin", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "12345678", 8, &written, nullptr));
    // Of the 10 bytes allowed, 8 are used, so this write stores "ab", reports 2 written and still
    // fails.
    EXPECT_FALSE(WriteFile(h, "abcdef", 6, &written, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
    EXPECT_EQ(written, 2u);
    CloseHandle(h);
    EXPECT_EQ(ReadFile(m.Root() + "/drive_c/big.bin"), "12345678ab");
}

TEST(Files, FolderCreationAndAttributes) {
    TestMachine m;
    EXPECT_TRUE(CreateDirectoryA("C:\\New", nullptr));
    // Folder names ignore case, so this is the folder just made.
    EXPECT_FALSE(CreateDirectoryA("C:\\new", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryA("C:\\No\\Parent", nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("C:\\New") & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("C:\\"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("C:\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, SearchesMatchNamesAndPatterns) {
    TestMachine m;
    for (const char* n : {"C:\\s\\", "C:\\s\\one.txt", "C:\\s\\Two.TXT", "C:\\s\\three.dat"}) {
        // A trailing backslash marks the entry as a folder. It stands first in the list because
        // the files after it are created inside it.
        if (n[std::strlen(n) - 1] == '\\') {
            CreateDirectoryA(std::string(n).substr(0, std::strlen(n) - 1).c_str(), nullptr);
        } else {
            CloseHandle(Create(n, CREATE_ALWAYS));
        }
    }
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA("C:\\s\\*.txt", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // FindFirstFileA has already delivered one match, so the count starts at 1. The pattern
    // ignores case: one.txt and Two.TXT match, three.dat doesn't.
    int found = 1;
    while (FindNextFileA(f, &fd)) ++found;
    // Checked before FindClose, since a later call could change the last error.
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    FindClose(f);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(FindFirstFileA("C:\\s\\none.txt", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // A path ending in a backslash names nothing to search for and fails; without the backslash
    // the search finds the folder itself.
    EXPECT_EQ(FindFirstFileA("C:\\s\\", &fd), INVALID_HANDLE_VALUE);
    f = FindFirstFileA("C:\\s", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    FindClose(f);
}

TEST(Files, RenameKeepsAnExistingTargetUnlessAskedToReplace) {
    TestMachine m;
    CloseHandle(Create("C:\\from", CREATE_ALWAYS));
    CloseHandle(Create("C:\\to", CREATE_ALWAYS));
    EXPECT_FALSE(MoveFileExA("C:\\from", "C:\\to", 0));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExA("C:\\from", "C:\\to", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(FileExists(m.Root() + "/drive_c/from"));
    // The file is empty, so its contents can't be what earns it the execute bit checked below.
    EXPECT_TRUE(MoveFileExA("C:\\to", "C:\\prog.exe", 0));
    struct stat st;
    ASSERT_EQ(stat((m.Root() + "/drive_c/prog.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);  // programs can be started
}

TEST(Files, TempFileNamesAreUniqueAndCreated) {
    TestMachine m;
    char a[MAX_PATH], b[MAX_PATH];
    // A unique number of 0 asks the function to choose one and create the file. As the first file
    // now exists, the second call must choose another name, and the trailing backslash must make
    // no difference to the folder.
    ASSERT_NE(GetTempFileNameA("C:\\WINDOWS", "lv", 0, a), 0u);
    ASSERT_NE(GetTempFileNameA("C:\\WINDOWS\\", "lv", 0, b), 0u);
    EXPECT_STRNE(a, b);
    EXPECT_NE(GetFileAttributesA(a), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(std::string(a).rfind("C:\\WINDOWS\\lv", 0), 0u);
    EXPECT_EQ(GetTempFileNameA("C:\\missing", "lv", 0, a), 0u);
}

TEST(Files, WindowsAndSystemDirectories) {
    TestMachine m;
    char buf[MAX_PATH];
    // On success the length leaves out the NUL: 10 characters for C:\WINDOWS, against the 11 asked
    // for below when the buffer is too small.
    EXPECT_EQ(GetWindowsDirectoryA(buf, MAX_PATH), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    EXPECT_EQ(GetSystemDirectoryA(buf, MAX_PATH), 19u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\system32");
    EXPECT_EQ(GetWindowsDirectoryA(buf, 5), 11u);  // too small: the size needed, NUL included
    EXPECT_TRUE(DirExists(m.Host("C:\\WINDOWS\\system32")));
    EXPECT_TRUE(DirExists(m.Host("C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup")));
    EXPECT_TRUE(DirExists(m.Host("C:\\Program Files")));
}

TEST(Files, TraceRecordsCallsAsJsonLines) {
    TestMachine m;
    // Drops whatever was traced so far, so that exactly one line is expected.
    m.ClearTrace();
    // The literal is split because c and e are hex digits and would be read as part of the \x
    // escape. The byte 0xE4 is an a with umlaut in code page 1252; the trace holds it as UTF-8, C3
    // A4, and doubles the backslash as JSON requires.
    CreateDirectoryA("C:\\Tr\xE4" "ce", nullptr);
    auto lines = m.TraceCalls("CreateDirectoryA");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "{\"fn\": \"CreateDirectoryA\", \"args\": [\"C:\\\\Tr\xC3\xA4" "ce\"], \"ret\": 1}");
}
