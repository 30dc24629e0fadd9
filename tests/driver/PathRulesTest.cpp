// AddBackslash, DirectoryPart, IsDirectory, IsExistingFile and MakeDirectoryPath on a real
// machine; the order of folder creation is read from the trace.
#include <gtest/gtest.h>

#include "driver/AddBackslash.h"
#include "driver/FolderRules.h"
#include "rtl/sysutils.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {
// Tests the path functions on a TestMachine set up anew in each test, by their return values, by
// the folders found on the host and by the trace. This helper turns the traced CreateDirectoryA
// calls into strings such as "C:\A ok", in the order of the calls, so that one comparison covers
// both order and outcome. The trace must be cleared just before the call under test, or earlier
// calls would be listed too.
std::vector<std::string> CreatedFolders(const TestMachine& m) {
    std::vector<std::string> out;
    for (const auto& l : m.TraceCalls("CreateDirectoryA")) {
        // The path stands between [" and "], and the 2 steps over the opening bracket and quote.
        size_t b = l.find("[\"") + 2, e = l.find("\"]");
        std::string p = l.substr(b, e - b);
        std::string unescaped;
        // The trace escapes backslashes, so a backslash is dropped and the character after it
        // taken as it is: the five characters C:\\A become the four of C:\A.
        for (size_t i = 0; i < p.size(); ++i) unescaped.push_back(p[i] == '\\' ? p[++i] : p[i]);
        out.push_back(unescaped + (l.find("\"ret\": 1") != std::string::npos ? " ok" : " failed"));
    }
    return out;
}
}  // namespace

// Only a backslash at the end counts as a separator: a forward slash still gets one added, and an
// empty path stays empty.
TEST(AddBackslash, Table) {
    TestMachine m;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""}, {"C:", "C:\\"}, {"C:\\", "C:\\"}, {"C:\\Program Files", "C:\\Program Files\\"},
        {"D:\\Apps/", "D:\\Apps/\\"}, {"relative", "relative\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(AddBackslash, ADoubleByteCharacterEndingIn5CKeepsItsSeparator) {
    TestMachine m("codepage = 932\n");
    // The last character is 0x95 0x5C: no backslash, so one must be added.
    EXPECT_EQ(AddBackslash("C:\\\x95\x5C"), "C:\\\x95\x5C\\");
    // Here a real backslash follows the two-byte character, so none is added.
    EXPECT_EQ(AddBackslash("C:\\\x95\x5C\\"), "C:\\\x95\x5C\\");
}

// The separator stays on the result, a bare drive is returned whole, and a plain name has no
// directory part. In the rows with 0x95 0x5C the second byte must not be taken for a separator:
// cutting there would split the character.
TEST(DirectoryPart, Table) {
    TestMachine m("codepage = 932\n");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\A\\B", "C:\\A\\"}, {"C:\\A\\", "C:\\A\\"}, {"C:", "C:"}, {"name", ""}, {"", ""},
        {"ab\\cd", "ab\\"}, {"C:\\\x95\x5C", "C:\\"}, {"C:\\\x95\x5C\\x", "C:\\\x95\x5C\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(DirectoryPart(c.in), c.out) << c.in;
}

TEST(PathRules, ExistenceTests) {
    TestMachine m;
    HANDLE h = CreateFileA("C:\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The file was opened without sharing, so the handle is closed before the checks look at it.
    CloseHandle(h);
    EXPECT_TRUE(IsDirectory("C:\\"));
    EXPECT_TRUE(IsDirectory("C:\\WINDOWS"));
    EXPECT_FALSE(IsDirectory("C:\\notes.txt"));
    EXPECT_FALSE(IsDirectory("C:\\missing"));
    EXPECT_FALSE(IsDirectory(""));
    EXPECT_TRUE(IsExistingFile("C:\\notes.txt"));
    // Names are matched without regard to case.
    EXPECT_TRUE(IsExistingFile("c:\\NOTES.TXT"));
    EXPECT_FALSE(IsExistingFile("C:\\WINDOWS"));
    EXPECT_FALSE(IsExistingFile("C:\\missing.txt"));
    EXPECT_FALSE(IsExistingFile(""));
}

TEST(MakeDirectoryPath, CreatesTheChainFromTheOutside) {
    TestMachine m;
    m.ClearTrace();
    MakeDirectoryPath("C:\\A\\B\\C\\");
    EXPECT_EQ(CreatedFolders(m), (std::vector<std::string>{"C:\\A ok", "C:\\A\\B ok", "C:\\A\\B\\C ok"}));
    EXPECT_TRUE(DirExists(m.Host("C:\\A\\B\\C")));
    m.ClearTrace();
    MakeDirectoryPath("C:\\A\\B\\C");  // exists: nothing to do
    EXPECT_TRUE(CreatedFolders(m).empty());
}

// An empty list of attempts means that not even a failing call is expected. Where a file stands in
// the way, the failure of the outer folder does not stop the attempt at the inner one, and neither
// raises.
TEST(MakeDirectoryPath, PathsThatCreateNothingAndRaiseNothing) {
    TestMachine m;
    HANDLE h = CreateFileA("C:\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    struct Case {
        const char* path;
        std::vector<std::string> attempts;
    } cases[] = {
        {"C:\\", {}},
        {"\\", {}},
        {"C:\\A\\\\", {}},  // one backslash removed, the path is its own parent
        {"ABC:", {}},
        {"ab\\cd", {"ab\\cd failed"}},
        {"C:\\notes.txt\\sub", {"C:\\notes.txt failed", "C:\\notes.txt\\sub failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m.ClearTrace();
        EXPECT_NO_THROW(MakeDirectoryPath(c.path));
        EXPECT_EQ(CreatedFolders(m), c.attempts);
    }
    // Covers the row with the doubled backslash, which must leave no folder A behind.
    EXPECT_FALSE(DirExists(m.Host("C:\\A")));
}

// Unlike the failing paths of the test before, these two raise, and they do so before any folder
// call is made, hence the empty list at the end.
TEST(MakeDirectoryPath, FailuresRaiseUnableToCreateDirectory) {
    TestMachine m;
    for (const char* path : {"", "Corvandel\\Lumivane\\"}) {
        SCOPED_TRACE(path);
        m.ClearTrace();
        try {
            MakeDirectoryPath(path);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The handler would also catch derived classes, so the exact class is compared by
            // name.
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_EQ(e.Message(), "Unable to create directory");
        }
        EXPECT_TRUE(CreatedFolders(m).empty());
    }
}

TEST(MakeDirectoryPath, DoubleByteFolderNamesUnderCodePage932) {
    // 0x95 0x5C is one character (表) whose second byte is the backslash's code.
    TestMachine m("codepage = 932\n");
    struct Case {
        const char* path;
        const char* hostFolder;  // below drive_c, in UTF-8
        std::vector<std::string> attempts;  // as the trace gives them, in UTF-8
    } cases[] = {
        // Ends in a real backslash, removed as usual.
        {"C:\\\x95\x5C\\\x95\x5C\\", "\xE8\xA1\xA8/\xE8\xA1\xA8",
         {"C:\\\xE8\xA1\xA8 ok", "C:\\\xE8\xA1\xA8\\\xE8\xA1\xA8 ok"}},
        // Ends in the trail byte alone: there is no backslash to remove, the name stays whole.
        {"C:\\A\\\x95\x5C", "A/\xE8\xA1\xA8", {"C:\\A ok", "C:\\A\\\xE8\xA1\xA8 ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m.ClearTrace();
        MakeDirectoryPath(c.path);
        // The path goes in as code page 932 bytes, but the host folder has a UTF-8 name: 0x95 0x5C
        // turns into 0xE8 0xA1 0xA8.
        EXPECT_TRUE(DirExists(m.Root() + "/drive_c/" + c.hostFolder));
        EXPECT_EQ(CreatedFolders(m), c.attempts);
    }
}
