// SHGetSpecialFolderLocation and the installer's Startup folder lookup over it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "com/TraceArgs.h"
#include "driver/FolderLookups.h"
#include "driver/InstallState.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

// Checks the shell's special-folder calls directly, then LookupStartupDir, which is built on them.
// The direct tests ask for an item ID list, turn it into a path with PathOf and give it back with
// FreeIdList. The lookup tests read the outcome from InstallState, and one also compares the trace
// to pin the order of calls and the list that is freed. Each test makes its TestMachine first,
// because the calls answer from that machine's folders and faults.
struct FolderCase {
    int csidl;
    const char* path;  // nullptr: a virtual folder with no file-system path
};

std::string PathOf(LPCITEMIDLIST pidl, BOOL* ok = nullptr) {
    // Filled beforehand so that a failing call which leaves the buffer alone shows up: the tests
    // expect an empty string then.
    char buffer[MAX_PATH + 1] = "untouched";
    BOOL r = SHGetPathFromIDListA(pidl, buffer);
    if (ok) *ok = r;
    return buffer;
}

// The list belongs to the shell's allocator, so it must go back through IMalloc and not through
// free or delete. SHGetMalloc hands out a reference, which is released here as well.
void FreeIdList(LPITEMIDLIST pidl) {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    malloc->Free(pidl);
    malloc->Release();
}

}  // namespace

TEST(SpecialFolders, GiveTheMachineFolders) {
    TestMachine m;
    const FolderCase cases[] = {
        {CSIDL_STARTUP, "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup"},
        {CSIDL_PROGRAMS, "C:\\Documents and Settings\\User\\Start Menu\\Programs"},
        {CSIDL_DESKTOPDIRECTORY, "C:\\Documents and Settings\\User\\Desktop"},
        {CSIDL_WINDOWS, "C:\\WINDOWS"},
        {CSIDL_SYSTEM, "C:\\WINDOWS\\system32"},
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {CSIDL_DESKTOP, nullptr},
        {CSIDL_DRIVES, nullptr},
    };
    for (const auto& c : cases) {
        LPITEMIDLIST pidl = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, c.csidl, &pidl), S_OK) << c.csidl;
        ASSERT_NE(pidl, nullptr);
        BOOL ok = FALSE;
        std::string path = PathOf(pidl, &ok);
        // Comparing with a bool demands exactly 1 for success, not just a non-zero value.
        EXPECT_EQ(ok, c.path != nullptr) << c.csidl;
        EXPECT_EQ(path, c.path ? c.path : "") << c.csidl;
        FreeIdList(pidl);
    }
}

TEST(SpecialFolders, FailWithoutAnItemIdList) {
    TestMachine m("fault = no-startup-folder\n");
    // A non-null start value proves that a failing call clears the pointer. It is never
    // dereferenced.
    LPITEMIDLIST pidl = reinterpret_cast<LPITEMIDLIST>(0x1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_STARTUP, &pidl), E_FAIL);
    EXPECT_EQ(pidl, nullptr);

    pidl = reinterpret_cast<LPITEMIDLIST>(0x1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &pidl), E_INVALIDARG);  // not on this machine
    EXPECT_EQ(pidl, nullptr);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, nullptr), E_INVALIDARG);

    // The machine is already open, so this shows that the folder's existence is checked at the
    // time of the call.
    std::filesystem::remove_all(m.Host("C:\\Documents and Settings\\User\\Desktop"));
    pidl = reinterpret_cast<LPITEMIDLIST>(0x1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), E_FAIL);  // folder removed
    EXPECT_EQ(pidl, nullptr);

    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &pidl), S_OK);  // the others stay
    FreeIdList(pidl);
}

TEST(StartupDirLookup, AsksTheShellWithTheProgressDialogAsOwnerAndFreesTheList) {
    TestMachine m;
    ResetInstallState();
    // Any recognisable value will do, as it is only looked for in the trace, where it appears in
    // decimal as 17185.
    InstallState.ProgressDialog = reinterpret_cast<HWND>(0x4321);
    m.ClearTrace();
    LookupStartupDir();
    EXPECT_EQ(InstallState.StartupDir, "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup\\");
    EXPECT_EQ(InstallState.ShellMalloc, nullptr);

    std::vector<std::string> fns;
    std::vector<TraceCall> calls;
    for (const auto& line : m.TraceLines()) {
        calls.push_back(ParseTraceLine(line));
        fns.push_back(calls.back().fn);
    }
    // The path has to be read before the list is freed, and the allocator released last.
    EXPECT_EQ(fns, (std::vector<std::string>{"SHGetSpecialFolderLocation", "SHGetPathFromIDListA", "SHGetMalloc",
                                             "IMalloc::Free", "IMalloc::Release"}));
    // Stops the test before the indexing below if calls are missing.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].args[0], std::to_string(0x4321));
    EXPECT_EQ(calls[0].args[1], std::to_string(CSIDL_STARTUP));
    EXPECT_EQ(calls[3].args[1], calls[0].args[2]);  // the list the shell gave is the one freed
}

TEST(StartupDirLookup, LeavesStartupDirEmptyWhenTheShellHasNoStartupFolder) {
    TestMachine m("fault = no-startup-folder\n");
    ResetInstallState();
    // Written after the reset so that it is still there for the lookup. A lookup that used the
    // buffer despite the shell's failure would report this folder as Startup.
    std::strcpy(InstallState.PathBuffer, "C:\\WINDOWS\\system32");  // what an earlier lookup left
    LookupStartupDir();
    EXPECT_EQ(InstallState.StartupDir, "");
}
