// The shortcut stage: the five links in the table's order, each read back by lnkinfo, saved
// again on a second run, made for missing targets and for paths outside ASCII; no link and no
// stray folder when the class is not registered or a folder is unknown; and every interface
// released on every way out.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "com/LnkInfo.h"
#include "com/TraceArgs.h"
#include "driver/AddBackslash.h"
#include "driver/FolderLookups.h"
#include "driver/InstallState.h"
#include "host/codepage.h"
#include "host/machine.h"
#include "shell/RegistryEntries.h"
#include "shell/Shortcuts.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

// Runs the shortcut stage on a throw-away machine and checks it from two sides: the .lnk files
// that end up on the host disk and the calls recorded in the trace. A test builds its TestMachine
// first, with a profile where a fault is wanted; RunStage then brings up COM, fills InstallState
// and calls CreateProductShortcuts. FiveLinks supplies the expected table, which is compared with
// the disk by ExpectLinks and with the order of saves from SavedPaths. COM stays up between two
// runs in one test and is shut down in TearDown, after the test's local machine is gone.
const char kStartup[] = "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup\\";
const char kGroup[] = "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Lumivane\\";
// Ends with a backslash, like the two folders above, because file names are appended straight to
// it.
const char kInstallDir[] = "C:\\Program Files\\Corvandel\\Lumivane\\";

struct ExpectedLink {
    std::string path;    // Windows path, UTF-8
    std::string target;  // UTF-8
    std::string description;
};

// The order matters: tests compare it with the order of the saves, and take element 0 as the
// Startup link and elements 1 to 4 as the program group. The uninstaller's target lies in the
// Windows folder, so it does not follow the install argument.
std::vector<ExpectedLink> FiveLinks(const std::string& startup, const std::string& group, const std::string& install) {
    return {{startup + "Lumivane.lnk", install + "lv.exe", "Lumivane"},
            {group + "Lumivane.lnk", install + "lv.exe", "Lumivane"},
            {group + "Read Me.lnk", install + "readme.txt", "Read Me"},
            {group + "Visit our Web Site.lnk", install + "homepage.url", "Visit our Web Site"},
            {group + "Uninstall Lumivane.lnk", "C:\\WINDOWS\\lvuninst.exe", "Uninstall Lumivane"}};
}

// Host path of a Windows path on drive C given in UTF-8.
std::string HostOf(const TestMachine& m, const std::string& utf8) {
    std::string p = m.Root() + "/drive_c";
    // Starting at 2 drops the drive letter and colon, so C:\WINDOWS\lvuninst.exe becomes
    // /drive_c/WINDOWS/lvuninst.exe under the root. Replacing single bytes works because in UTF-8
    // the byte 0x5C is never part of a longer character.
    for (size_t i = 2; i < utf8.size(); ++i) p.push_back(utf8[i] == '\\' ? '/' : utf8[i]);
    return p;
}

// Every file below a host folder whose name ends with the suffix (case-insensitive).
std::vector<std::string> FilesEndingWith(const std::string& root, const std::string& suffix) {
    std::vector<std::string> out;
    std::error_code ec;
    // A root that cannot be opened sets ec and gives an empty range, so the result is an empty
    // list.
    for (auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
        std::string name = e.path().filename().string();
        // Only the name is lowered, so the suffix itself must be passed in lower case.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (e.is_regular_file() && lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting lets ExpectLinks compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

class Shortcuts : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs after a failed assertion too, and balances CoInitialize only if that call
        // succeeded.
        if (comUp_) CoUninitialize();
    }

    // Sets up the state the run sequence leaves before the stage, then runs it.
    void RunStage(const std::string& installDirAnsi = kInstallDir) {
        // A test may run the stage twice. A second CoInitialize on the same thread would return
        // S_FALSE and fail the assertion, so COM is brought up once.
        if (!comUp_) {
            ASSERT_EQ(CoInitialize(nullptr), S_OK);
            comUp_ = true;
        }
        ResetInstallState();
        InstallState.ChosenFolder = installDirAnsi;
        LookupWindowsAndSystemDirs();
        LookupProgramsDir();
        CreateProductShortcuts();
    }

    void PutProductFiles(const TestMachine& m) {
        MakeDirs(m.Host(kInstallDir));
        // These eleven bytes are the "11 bytes" that the normal run expects lnkinfo to report, so
        // the two must change together.
        WriteFile(m.Host(std::string(kInstallDir) + "lv.exe"), "MZ stand-in");
        WriteFile(m.Host(std::string(kInstallDir) + "readme.txt"), "Read me.");
        WriteFile(m.Host(std::string(kInstallDir) + "homepage.url"), "[InternetShortcut]\r\n");
        // WriteFile makes no parent folders: the Windows folder has to be on the machine already,
        // while the install folder is made above.
        WriteFile(m.Host("C:\\WINDOWS\\lvuninst.exe"), "MZ uninstaller");
    }

    // The codepage argument must match the code page of the machine's profile, since the texts
    // lnkinfo gives back are compared with UTF-8 ones.
    void ExpectLinks(const TestMachine& m, const std::vector<ExpectedLink>& links, const char* codepage = "windows-1252") {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(LnkInfoInstalled()) << "lnkinfo is missing: install the Debian package liblnk-utils";
        std::vector<std::string> expectedHosts;
        for (const auto& l : links) {
            expectedHosts.push_back(HostOf(m, l.path));
            LnkInfoResult r = LnkInfo(HostOf(m, l.path), codepage);
            EXPECT_EQ(r.exitCode, 0) << l.path << "\n" << r.output;
            EXPECT_EQ(r.localPath, l.target) << l.path << "\n" << r.output;
            EXPECT_EQ(r.description, l.description) << l.path << "\n" << r.output;
        }
        std::sort(expectedHosts.begin(), expectedHosts.end());
        // The scan covers the whole machine root and the lists must be equal, so a missing link,
        // an extra one or one in the wrong folder all fail here.
        EXPECT_EQ(FilesEndingWith(m.Root(), ".lnk"), expectedHosts);
        EXPECT_TRUE(FilesEndingWith(m.Root(), ".tmp").empty()) << "a temporary file was left behind";
    }

    // Saves in the trace, in order, as UTF-8 paths.
    static std::vector<std::string> SavedPaths(const TestMachine& m) {
        std::vector<std::string> out;
        for (const auto& c : CallsWithPrefix(m.TraceLines(), "IPersistFile::Save")) {
            // Trace results are text; for this COM call "0" is S_OK. A failed save is reported but
            // its path is still listed.
            EXPECT_EQ(c.ret, "0") << c.args[1];
            EXPECT_EQ(c.args[2], "true");  // fRemember
            out.push_back(c.args[1]);
        }
        return out;
    }

    // Every object created is released to nothing, through both of its interfaces.
    static void ExpectEveryObjectReleased(const TestMachine& m) {
        // Release returns the references left, so a result of "0" marks the call that ended an
        // object, whichever interface it came through. Each successful QueryInterface adds a
        // reference that one IPersistFile::Release must give back, whatever that release returns.
        // Five links thus give 5 created, 5 destroyed, 5 queried and 5 given back. A run that
        // creates nothing passes as well, so callers need other checks to prove that links were
        // made.
        size_t created = 0, destroyed = 0, persistGot = 0, persistReleased = 0;
        for (const auto& line : m.TraceLines()) {
            TraceCall c = ParseTraceLine(line);
            if (c.fn == "CoCreateInstance" && c.ret == "0") ++created;
            if ((c.fn == "IShellLinkA::Release" || c.fn == "IPersistFile::Release") && c.ret == "0") ++destroyed;
            if (c.fn == "IShellLinkA::QueryInterface" && c.ret == "0") ++persistGot;
            if (c.fn == "IPersistFile::Release") ++persistReleased;
        }
        EXPECT_EQ(destroyed, created);
        EXPECT_EQ(persistReleased, persistGot);
    }

    bool comUp_ = false;
};

}  // namespace

TEST_F(Shortcuts, NormalRunLeavesExactlyTheFiveLinksInTheTableOrder) {
    TestMachine m;
    PutProductFiles(m);
    RunStage();

    const auto links = FiveLinks(kStartup, kGroup, kInstallDir);
    std::vector<std::string> order;
    for (const auto& l : links) order.push_back(l.path);
    EXPECT_EQ(SavedPaths(m), order);
    ExpectLinks(m, links);
    EXPECT_EQ(LnkInfo(HostOf(m, links[0].path)).fileSize, "11 bytes");  // the target's facts are in the link
    ExpectEveryObjectReleased(m);

    // One object per link, described, queried, saved under its UTF-16 name and released.
    std::vector<std::string> firstLink;
    // Collects from the first CoCreateInstance to the first IShellLinkA::Release. In between only
    // interface methods, known by their "::", and the name conversions are kept; other traced
    // calls are passed over.
    for (const auto& line : m.TraceLines()) {
        TraceCall c = ParseTraceLine(line);
        if (c.fn == "IShellLinkA::Release") {
            firstLink.push_back(c.fn);
            break;
        }
        if (c.fn == "CoCreateInstance" || (!firstLink.empty() && (c.fn.find("::") != std::string::npos ||
                                                                   c.fn == "MultiByteToWideChar")))
            firstLink.push_back(c.fn);
    }
    // The match is exact: an added interface call or a changed order fails even when the link on
    // disk is right.
    EXPECT_EQ(firstLink, (std::vector<std::string>{"CoCreateInstance", "IShellLinkA::SetPath",
                                                   "IShellLinkA::SetDescription", "IShellLinkA::QueryInterface",
                                                   "MultiByteToWideChar", "MultiByteToWideChar", "IPersistFile::Save",
                                                   "IPersistFile::Release", "IShellLinkA::Release"}));
    for (const auto& c : CallsWithPrefix(m.TraceLines(), "MultiByteToWideChar")) {
        EXPECT_EQ(c.args[0], "0");  // CP_ACP
        EXPECT_EQ(c.args[1], "0");  // no flags
    }
    // Only the program group is created, and its path is passed without the final backslash that
    // kGroup carries.
    auto dirs = CallsWithPrefix(m.TraceLines(), "CreateDirectoryA");
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].args[0], "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Lumivane");
}

TEST_F(Shortcuts, SecondRunSavesTheLinksAgain) {
    TestMachine m;
    PutProductFiles(m);
    RunStage();
    const auto links = FiveLinks(kStartup, kGroup, kInstallDir);
    // Element 2 is the Read Me link. Were existing links left alone, lnkinfo would meet this text
    // instead of a link.
    WriteFile(HostOf(m, links[2].path), "damaged since");  // a link spoiled between the runs
    // Drops the first run's calls, so the counts below belong to the second run alone.
    m.ClearTrace();

    RunStage();

    auto dirs = CallsWithPrefix(m.TraceLines(), "CreateDirectoryA");
    ASSERT_EQ(dirs.size(), 1u);
    // CreateDirectoryA returns a BOOL, so "0" here means failure, unlike the "0" of the COM calls.
    EXPECT_EQ(dirs[0].ret, "0");  // the group exists already: ignored
    EXPECT_EQ(SavedPaths(m).size(), 5u);
    ExpectLinks(m, links);
    ExpectEveryObjectReleased(m);
}

TEST_F(Shortcuts, LinksAreMadeForTargetsThatDoNotExist) {
    TestMachine m;
    // PutProductFiles is not called, so the uninstaller's target is missing along with the three
    // on drive D.
    RunStage("D:\\Missing\\Corvandel\\Lumivane\\");
    ExpectLinks(m, FiveLinks(kStartup, kGroup, "D:\\Missing\\Corvandel\\Lumivane\\"));
}

struct CodePageCase {
    const char* name;
    const char* profile;
    // Handed to ExpectLinks, and has to name the same code page that the profile sets.
    const char* lnkinfoCodePage;
    std::string programsUtf8;  // the user's Programs folder
    std::string installUtf8;   // InstallDir
};
// Makes googletest print the case by name in its messages instead of dumping the bytes of the
// struct.
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class ShortcutsCodePage : public Shortcuts, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(ShortcutsCodePage, LinkPathsOutsideAsciiAreSavedUnderTheirUtf16Names) {
    const CodePageCase& c = GetParam();
    TestMachine m(c.profile);
    // HostOf is used because Host is meant for ASCII paths only; the host folder carries the UTF-8
    // name.
    MakeDirs(HostOf(m, c.programsUtf8));
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    const std::string programsAnsi = w32::Utf8ToAnsi(c.programsUtf8);
    // The size is in bytes and includes the terminating null, as REG_SZ data requires. A code page
    // 932 character may take two bytes, so a count of characters would cut the path short.
    ASSERT_EQ(RegSetValueExA(k, "Programs", 0, REG_SZ, reinterpret_cast<const BYTE*>(programsAnsi.c_str()),
                             DWORD(programsAnsi.size() + 1)), ERROR_SUCCESS);
    RegCloseKey(k);

    RunStage(w32::Utf8ToAnsi(c.installUtf8));

    // Only the Programs value was changed, so the Startup link keeps its usual path. The value has
    // no final backslash, hence the one added here.
    const auto links = FiveLinks(kStartup, c.programsUtf8 + "\\Lumivane\\", c.installUtf8);
    std::vector<std::string> order;
    for (const auto& l : links) order.push_back(l.path);
    EXPECT_EQ(SavedPaths(m), order);
    ExpectLinks(m, links, c.lnkinfoCodePage);
    ExpectEveryObjectReleased(m);
}

// The Programs path of the second case ends with the byte 0x5C once converted, so a test of the
// last byte alone would take it for a final backslash and add none. In the first case the literal
// is split before "ber" because b and e are hex digits and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutsCodePage,
    ::testing::Values(
        CodePageCase{"Cp1252", "", "windows-1252", "C:\\Men\xC3\xBC D\xC3\xA9marrer\\Programme",
                     "C:\\Programme \xC3\x9C" "ber\\Corvandel\\Lumivane\\"},
        // In code page 932, "表" and "ソ" end with the byte 0x5C: they must not split the paths.
        CodePageCase{"Cp932", "codepage = 932\n", "windows-932",
                     "C:\\\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\\\xE8\xA1\xA8",
                     "C:\\\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB0\xE3\x83\xA9\xE3\x83\xA0\\Corvandel\\Lumivane\\"}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST_F(Shortcuts, UnregisteredShellLinkClassMakesNoLinkAndTheStageGoesOn) {
    TestMachine m("fault = com-class-unregistered ShellLink\n");
    RunStage();
    auto creates = CallsWithPrefix(m.TraceLines(), "CoCreateInstance");
    // One attempt per link: a failed creation does not stop the loop over the table.
    ASSERT_EQ(creates.size(), 5u);
    for (const auto& c : creates) EXPECT_EQ(c.ret, std::to_string(REGDB_E_CLASSNOTREG));
    EXPECT_TRUE(FilesEndingWith(m.Root(), ".lnk").empty());
    EXPECT_TRUE(m.TraceCalls("IPersistFile::Save").empty());
    // The failure is silent; the user sees no message box.
    EXPECT_TRUE(m.TraceCalls("MessageBoxA").empty());
}

struct UnknownFolderCase {
    const char* name;
    const char* profile;
    // True when link 0 is expected; groupLinks does the same for links 1 to 4.
    bool startupLink;
    bool groupLinks;
};
void PrintTo(const UnknownFolderCase& c, std::ostream* os) { *os << c.name; }

class ShortcutsUnknownFolder : public Shortcuts, public ::testing::WithParamInterface<UnknownFolderCase> {};

// A folder that could not be found makes no link, and nothing lands in the current directory.
TEST_P(ShortcutsUnknownFolder, MakesNoLinkThereAndNothingInTheCurrentDirectory) {
    const UnknownFolderCase& c = GetParam();
    TestMachine m(c.profile);
    // Lies inside the machine root, so the scan in ExpectLinks covers it too. With an empty folder
    // name a link path would shrink to a bare "Lumivane.lnk" and land here.
    const std::string cwd = m.Root() + "/started-here";
    MakeDirs(cwd);
    const std::string oldCwd = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    // Needed because the TestMachine constructor has already opened the machine, before the chdir.
    w32::Machine::Reset();  // the platform takes the new current directory

    RunStage();
    const auto links = FiveLinks(kStartup, kGroup, kInstallDir);
    std::vector<ExpectedLink> made;
    // With the Programs folder unknown this leaves link 0 alone; with Startup unknown it leaves
    // links 1 to 4.
    if (c.startupLink) made.push_back(links[0]);
    if (c.groupLinks) made.insert(made.end(), links.begin() + 1, links.end());
    ExpectLinks(m, made);
    EXPECT_TRUE(std::filesystem::is_empty(cwd)) << "something was written to the current directory";
    // Checked in this case only, since the other one has to create the group.
    if (!c.groupLinks) {
        EXPECT_TRUE(m.TraceCalls("CreateDirectoryA").empty());
    }
    ExpectEveryObjectReleased(m);
    // Goes back before m is destroyed and its root removed; otherwise later tests would start in a
    // deleted directory.
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
}

// The two folders are looked up separately, Programs through the registry key and Startup through
// the shell, so either can fail while the other's links are still made.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutsUnknownFolder,
    ::testing::Values(
        UnknownFolderCase{"NoProgramsFolder",
                          "fault = registry-unopenable HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\n",
                          true, false},
        UnknownFolderCase{"NoStartupFolder", "fault = no-startup-folder\n", false, true}),
    [](const ::testing::TestParamInfo<UnknownFolderCase>& info) { return std::string(info.param.name); });

// Here the key opens but lacks its Programs value, whereas NoProgramsFolder cannot open the key at
// all.
TEST_F(Shortcuts, EmptyProgramsValueMakesNoProgramGroup) {
    TestMachine m;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(k, "Programs"), ERROR_SUCCESS);
    RegCloseKey(k);
    RunStage();
    // Must be quite empty: a lone backslash would turn the group path into one at the root of the
    // drive.
    EXPECT_EQ(InstallState.ProgramsDir, "");
    ExpectLinks(m, {FiveLinks(kStartup, kGroup, kInstallDir)[0]});
    EXPECT_TRUE(m.TraceCalls("CreateDirectoryA").empty());
}

TEST_F(Shortcuts, LimitedUserStillGetsEveryLink) {
    TestMachine m("user = limited\n");
    // RunStage is not used because WriteRegistryEntries has to come between the lookups and the
    // shortcuts; the steps are repeated by hand.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Set so that TearDown shuts COM down again.
    comUp_ = true;
    ResetInstallState();
    InstallState.ChosenFolder = kInstallDir;
    LookupWindowsAndSystemDirs();
    LookupProgramsDir();
    WriteRegistryEntries();
    CreateProductShortcuts();
    ExpectLinks(m, FiveLinks(kStartup, kGroup, kInstallDir));
    // Covers both stages: neither the registry entries nor the links may raise a message for a
    // limited user.
    EXPECT_TRUE(m.TraceCalls("MessageBoxA").empty());
}
