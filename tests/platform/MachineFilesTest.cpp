// The machine's own files (its registry, profile, lists of temporaries and markers) are out of
// reach of every drive: a drive whose folder holds the machine folder (as the current directory's
// drive does when a program starts in the home folder) reaches the machine folder's other entries
// but none of those, whatever the letter case; a drive inside them is refused; and the clean-up
// of ended runs removes only temporary files inside the drives, whatever a list says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/machine.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<std::string> Found(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(MachineFiles, NoPathThroughADriveReachesThem) {
    // Drive H is the folder that holds the machine folder.
    ScratchFolder outer;
    const std::string root = outer.Path() + "/m";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    WriteFile(root + "/profile.ini", "drive H = " + outer.Path() + "\n");
    ::setenv("W32_MACHINE", root.c_str(), 1);
    ::unsetenv("W32_TRACE");
    w32::Machine::Reset();
    ASSERT_NE(GetFileAttributesA("C:\\WINDOWS"), INVALID_FILE_ATTRIBUTES);  // provisioned
    const std::string before = ReadFile(root + "/profile.ini");

    const char* own[] = {"registry.db", "REGISTRY.DB", "registry.db-wal", "Profile.ini", "profile.ini.", ".temporaries",
                         ".TEMPORARIES\\run-1-1", ".temporaries\\lock", ".provisioned", ".lock"};
    for (const char* name : own) {
        const std::string path = std::string("H:\\m\\") + name;
        SCOPED_TRACE(path);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        EXPECT_FALSE(CreateDirectoryA(path.c_str(), nullptr));
    }
    EXPECT_FALSE(MoveFileExA("C:\\WINDOWS", "H:\\m\\registry.db", 0));
    EXPECT_FALSE(MoveFileExA("H:\\m\\profile.ini", "C:\\profile.ini", 0));
    EXPECT_EQ(ReadFile(root + "/profile.ini"), before);
    EXPECT_FALSE(FileExists(root + "/.temporaries/run-1-1"));
    EXPECT_FALSE(FileExists(root + "/REGISTRY.DB"));

    // The rest of the machine folder is reached as any folder is.
    EXPECT_EQ(Found("H:\\m\\*"), (std::vector<std::string>{".", "..", "drive_c"}));
    HANDLE h = CreateFileA("H:\\m\\drive_c\\through-h.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_NE(GetFileAttributesA("C:\\THROUGH-H.TXT"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryA("H:\\m\\notes", nullptr));
    EXPECT_TRUE(DirExists(root + "/notes"));

    // A drive whose folder is the machine folder itself: the same.
    w32::Machine::Reset();
    WriteFile(root + "/profile.ini", "drive M = .\n");
    EXPECT_EQ(GetFileAttributesA("M:\\registry.db"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
    EXPECT_NE(GetFileAttributesA("M:\\notes"), INVALID_FILE_ATTRIBUTES);
    w32::Machine::Reset();
    ::unsetenv("W32_MACHINE");
}

TEST(MachineFiles, ADriveInsideThemIsRefused) {
    for (const char* value : {".temporaries", ".temporaries/h", "drive_c/../.temporaries/deeper/h"}) {
        SCOPED_TRACE(value);
        ScratchFolder s;
        const std::string root = s.Path() + "/m";
        ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
        WriteFile(root + "/profile.ini", std::string("# drives\ndrive H = ") + value + "\n");
        std::string out, err;
        int status = RunProgram({LV_BUILD_DIR "/reg", "query", "HKCU"}, {"W32_MACHINE=" + root, "W32_TRACE="}, &out, &err);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "w32: " + root + "/profile.ini line 2: drive H = " + value + " is inside the machine's own files (" +
                           root + "/.temporaries)\n");
    }
    // A link to them counts as the folder it leads to.
    ScratchFolder s;
    const std::string root = s.Path() + "/m";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root + "/.temporaries").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((root + "/.temporaries").c_str(), (s.Path() + "/lists").c_str()), 0);
    WriteFile(root + "/profile.ini", "drive H = " + s.Path() + "/lists\n");
    std::string out, err;
    EXPECT_EQ(RunProgram({LV_BUILD_DIR "/reg", "query", "HKCU"}, {"W32_MACHINE=" + root, "W32_TRACE="}, &out, &err), 1);
    EXPECT_NE(err.find("is inside the machine's own files"), std::string::npos) << err;
}

TEST(MachineFiles, TheCleanUpOfEndedRunsRemovesOnlyTemporariesInsideTheDrives) {
    // A list of an ended run that names more than its temporaries (as one written by anything but
    // its own process could): the next program's clean-up removes only temporary files inside the
    // drives. Drive H is the folder around the machine folder.
    ScratchFolder outer, elsewhere;
    const std::string root = outer.Path() + "/m";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    WriteFile(root + "/profile.ini", "drive H = " + outer.Path() + "\n");
    std::string out, err;
    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/reg", "query", "HKCU"}, {"W32_MACHINE=" + root, "W32_TRACE="}, &out, &err), 0) << err;

    struct Entry {
        std::string path;
        bool removed;
    };
    const std::vector<Entry> entries = {
        {root + "/drive_c/~lv0001.TMP", true},                     // a temporary of the run
        {outer.Path() + "/lnk1A2B.tmp", true},                        // one in drive H
        {root + "/drive_c/WINDOWS/kept.txt", false},               // not a temporary's name
        {elsewhere.Path() + "/victim.TMP", false},                    // outside every drive
        {elsewhere.Path() + "/victim.txt", false},
        {root + "/drive_c/../../" + Leaf(elsewhere.Path()) + "/dots.TMP", false},  // a way out by dots
        {root + "/.temporaries/fake.TMP", false},                  // among the machine's own files
    };
    MakeDirs(root + "/.temporaries");
    std::string list;
    for (const auto& e : entries) {
        if (e.path.find("/../") == std::string::npos) WriteFile(e.path, "x");
        list += e.path + "\n";
    }
    WriteFile(elsewhere.Path() + "/dots.TMP", "x");
    list += root + "/registry.db\n" + root + "/profile.ini\n";
    WriteFile(root + "/.temporaries/lock", "");
    WriteFile(root + "/.temporaries/run-1-1", list);

    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/reg", "query", "HKCU"}, {"W32_MACHINE=" + root, "W32_TRACE="}, &out, &err), 0) << err;
    for (const auto& e : entries) {
        if (e.path.find("/../") != std::string::npos) continue;
        EXPECT_EQ(FileExists(e.path), !e.removed) << e.path;
    }
    EXPECT_TRUE(FileExists(elsewhere.Path() + "/dots.TMP"));
    EXPECT_TRUE(FileExists(root + "/registry.db"));
    EXPECT_TRUE(FileExists(root + "/profile.ini"));
    EXPECT_FALSE(FileExists(root + "/.temporaries/run-1-1")) << "the list itself goes";
}
