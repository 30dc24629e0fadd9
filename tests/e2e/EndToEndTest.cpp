// The whole installer, build/setup, on throw-away machines: every way a run can end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "SetupRun.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

// Runs the built installer on a temporary machine with a script of dialog steps, then judges the
// run from outside: the exit code, the files on the host disk, the registry, the links and the
// trace of API calls. FolderOf turns a shipped file's kind into its host folder, so that one table
// drives the file checks of several tests. The trace keeps growing from run to run, so a test that
// runs the installer twice and counts the second run's calls has to clear it in between. Tests
// that need a different payload build a changed program in the machine's root and pass it to
// RunSetup.
std::string FolderOf(const TestMachine& m, const std::string& kind, const std::string& installDir = kInstallDir) {
    if (kind == "install") return m.Host(installDir);
    if (kind == "bitmaps") return m.Host(installDir) + "/bitmaps";
    if (kind == "system") return m.Host("C:\\WINDOWS\\system32");
    // Any kind not named above ends here, so a misspelt kind in the table would be looked for in
    // the Windows folder.
    return m.Host("C:\\WINDOWS");
}

// Looks for the parent folder Corvandel and not for the product folder, so that a path made only
// halfway is found too. The checks are EXPECTs: one run reports everything that was left behind.
void ExpectNothingInstalled(const TestMachine& m) {
    EXPECT_FALSE(DirExists(m.Host("C:\\Program Files\\Corvandel")));
    EXPECT_FALSE(FileExists(m.Host("C:\\WINDOWS\\lvuninst.exe")));
    EXPECT_FALSE(FileExists(m.Host("C:\\WINDOWS\\system32\\opengl32.dll")));
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), "<missing>");
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
    EXPECT_TRUE(LinksOf(m).empty());
}

// Counts lines, not occurrences: a line that holds the needle twice adds 1.
int Count(const std::vector<std::string>& lines, const std::string& needle) {
    int n = 0;
    for (const auto& l : lines) n += l.find(needle) != std::string::npos;
    return n;
}

}  // namespace

TEST(EndToEnd, EndingTheWelcomeDialogInstallsNothing) {
    // Each ending gets its own machine, so what one run leaves cannot hide or spoil the result of
    // the next.
    for (const char* ending : {"click cancel", "key Escape", "close"}) {
        SCOPED_TRACE(ending);
        TestMachine m;
        SetupRun r = RunSetup(m, std::string("expect dialog \"Lumivane Setup\"\n") + ending + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ExpectNothingInstalled(m);
        // CoInitialize is the first call after the welcome dialog in the order the full install
        // checks, so its absence shows that the run stopped at the dialog.
        EXPECT_TRUE(m.TraceCalls("CoInitialize").empty());
        EXPECT_TRUE(m.TraceCalls("CreateDialogParamA").empty());
    }
}

TEST(EndToEnd, AFullInstallPutsEverythingInPlace) {
    TestMachine m;
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& f : kShippedFiles) {
        SCOPED_TRACE(f.name);
        std::string path = FolderOf(m, f.folder) + "/" + f.name;
        ASSERT_TRUE(FileExists(path));
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary contents on a
        // mismatch.
        EXPECT_TRUE(ReadFile(path) == ContentOf(f.name));
    }
    // The iterator does not go into subfolders and only regular files count, so the bitmaps folder
    // and its two files stay out. The 9 are the "install" entries of kShippedFiles.
    size_t installed = 0;
    for (auto& e : std::filesystem::directory_iterator(m.Host(kInstallDir))) installed += e.is_regular_file();
    EXPECT_EQ(installed, 9u);  // nothing else, no temporary files left behind
    // The lengths take in the stored NUL: "Quadrelle.lvt" has 13 characters and is expected as 14
    // bytes. A value written without its terminator would fail here.
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), std::string("Quadrelle.lvt", 14));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), std::string("Lumivane", 9));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"), std::string("C:\\WINDOWS\\lvuninst.exe", 24));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallationDirectory"),
              std::string("C:\\Program Files\\Corvandel\\Lumivane\\", 37));
    // LinksOf sorts by full path, so the Lumivane group comes before Startup and this list has to
    // keep that order.
    EXPECT_EQ(LinksOf(m), (std::vector<std::string>{
                              std::string(kGroupDir) + "\\Lumivane.lnk", std::string(kGroupDir) + "\\Read Me.lnk",
                              std::string(kGroupDir) + "\\Uninstall Lumivane.lnk",
                              std::string(kGroupDir) + "\\Visit our Web Site.lnk", std::string(kStartupDir) + "\\Lumivane.lnk"}));
    // The completion prompt, word for word with its slips, after the progress dialog has gone.
    EXPECT_EQ(m.TraceCalls("MessageBoxA"),
              std::vector<std::string>{
                  "{\"fn\": \"MessageBoxA\", \"args\": [null, \"Lumivane is succesfully installed.You can found the "
                  "program into your Startup folder, it will be automatic run at next logon. Want you run Lumivane "
                  "immediatelly?\", \"Installation succesfully terminated\", 36], \"ret\": 7}"});
    // No at the prompt starts nothing.
    EXPECT_TRUE(m.TraceCalls("ShellExecuteA").empty());
    // A started product writes this log, as the test of the Yes answer shows, so its absence
    // confirms the empty trace.
    EXPECT_FALSE(FileExists(m.Host(kInstallDir) + "/lv-launch.log"));
    // The stages in their order.
    auto lines = m.TraceLines();
    // Only the first call of each name after the previous one matters; other calls may stand
    // between them.
    std::vector<std::string> order = {"DialogBoxParamA", "CoInitialize", "CreateDialogParamA", "ShowWindow",
                                      "UpdateWindow", "FindResourceA", "GetWindowsDirectoryA", "RegSetValueExA",
                                      "CoCreateInstance", "DestroyWindow", "MessageBoxA", "CoUninitialize"};
    // The position only moves forward, which is what tests the order. Once a name is not found it
    // stays at the end of the trace, so the names after it fail as well: the first failure is the
    // one to read.
    size_t at = 0;
    for (const auto& fn : order) {
        // The closing quote belongs to the key, so a function whose name merely starts the same
        // way does not match.
        std::string key = "{\"fn\": \"" + fn + "\"";
        while (at < lines.size() && lines[at].rfind(key, 0) != 0) ++at;
        EXPECT_LT(at, lines.size()) << fn << " missing or out of order";
    }
}

// The extraction calls, for each file, what a Windows program calls: the existence test, the new
// temporary file created, written and closed, and its rename without replace; nothing else, and
// no call of the whole run flushes a file, a folder or a drive (durability is the machine's).
TEST(EndToEnd, EachFileIsTestedCreatedWrittenClosedAndRenamedAndNothingIsFlushed) {
    TestMachine m;
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compared with an empty list and not tested with empty(), so that a failure prints the
    // offending calls.
    EXPECT_EQ(m.TraceCalls("FlushFileBuffers"), std::vector<std::string>{});
    for (const auto& l : m.TraceCalls("CreateFileA")) {
        EXPECT_EQ(l.find("\"\\\\\\\\.\\\\"), std::string::npos) << "a drive opened: " << l;
        EXPECT_EQ(l.find(", 33554432]"), std::string::npos) << "a folder opened: " << l;  // FILE_FLAG_BACKUP_SEMANTICS
    }
    // Writes a path as the trace does, in quotes and with doubled backslashes: C:\WINDOWS becomes
    // "C:\\WINDOWS".
    auto json = [](std::string path) {
        std::string out;
        for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "\"" + out + "\"";
    };
    // Each directory record makes its folder with MakeDirectoryPath: the folder asked about, and
    // made with the missing folders above it.
    const std::string lv = std::string(kInstallDir) + "\\";
    // The questions go upwards until a folder exists, here C:\Program Files, and the missing ones
    // are then made from the top down: three questions, two folders made.
    std::vector<std::string> expected = {
        "GetFileAttributesA [" + json(kInstallDir) + "]", "GetFileAttributesA [" + json("C:\\Program Files\\Corvandel") + "]",
        "GetFileAttributesA [" + json("C:\\Program Files") + "]", "CreateDirectoryA [" + json("C:\\Program Files\\Corvandel") + "]",
        "CreateDirectoryA [" + json(kInstallDir) + "]"};
    // Starts as "install" because the calls for that folder are already in the list. Folder calls
    // are added only where the kind changes, so the table must keep the files of one folder
    // together.
    std::string lastKind = "install";
    for (const auto& f : kShippedFiles) {
        std::string kind = f.folder;
        if (kind != lastKind && kind == "bitmaps") {
            // The product folder exists by now, so the walk upwards stops after one step and only
            // bitmaps is made.
            expected.push_back("GetFileAttributesA [" + json(lv + "bitmaps") + "]");
            expected.push_back("GetFileAttributesA [" + json(kInstallDir) + "]");
            expected.push_back("CreateDirectoryA [" + json(lv + "bitmaps") + "]");
        } else if (kind != lastKind) {
            // Both Windows folders exist on the machine: one question each and nothing made.
            expected.push_back("GetFileAttributesA [" + json(kind == "system" ? "C:\\WINDOWS\\system32" : "C:\\WINDOWS") + "]");
        }
        lastKind = kind;
        std::string folder = kind == "install"   ? lv
                             : kind == "bitmaps" ? lv + "bitmaps\\"
                             : kind == "system"  ? "C:\\WINDOWS\\system32\\"
                                                 : "C:\\WINDOWS\\";
        // The temporary file lies in the target's own folder. Its number is 0001 for each file,
        // since the rename before it has freed the name.
        std::string path = json(folder + f.name), temp = json(folder + "~lv0001.TMP");
        expected.push_back("FindFirstFileA [" + path + "]");
        expected.push_back("CreateFileA [" + temp + ", 3221225472, 0, 1, 256]");  // CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY
        expected.push_back("CloseHandle");
        expected.push_back("MoveFileExA [" + temp + ", " + path + ", 0]");
    }
    // The file calls from the first directory record to the registry stage, without their results.
    std::vector<std::string> made;
    // Switched on by the first attribute question about a Corvandel path, so the calls made before
    // extraction are not compared.
    bool extracting = false;
    for (const auto& l : m.TraceLines()) {
        size_t fnAt = l.find("{\"fn\": \"");
        if (fnAt != 0) continue;
        // The name starts at offset 8, the length of the prefix tested above, and runs to the next
        // quote.
        std::string fn = l.substr(8, l.find('"', 8) - 8);
        if (fn == "GetFileAttributesA" && l.find("Corvandel") != std::string::npos) extracting = true;
        if (fn == "RegCreateKeyExA" || fn == "RegOpenKeyExA" || fn == "RegSetValueExA") {
            // A registry call ends the comparison only once extraction has begun; the lookup of
            // the default folder reads the registry earlier and must not stop the loop.
            if (extracting) break;
            continue;
        }
        if (!extracting) continue;
        // DeleteFileA and FlushFileBuffers are collected although none is expected, so that such a
        // call shows up as a difference.
        for (const char* fileCall : {"FindFirstFileA", "CreateFileA", "MoveFileExA", "DeleteFileA", "GetFileAttributesA",
                                     "CreateDirectoryA", "FlushFileBuffers", "CloseHandle"}) {
            if (fn != fileCall) continue;
            size_t args = l.find("\"args\": [");
            // Cuts out the argument list with both its brackets: args + 8 is the opening one, and
            // the length reaches the one before "ret". CloseHandle goes in by name alone, as its
            // handle value cannot be foretold.
            made.push_back(fn == "CloseHandle" ? fn : fn + " " + l.substr(args + 8, l.rfind("], \"ret\"") - args - 7));
        }
    }
    // The first difference, then the counts.
    for (size_t i = 0; i < std::min(made.size(), expected.size()); ++i)
        if (made[i] != expected[i]) {
            ADD_FAILURE() << "call " << i << ": " << made[i] << "\nexpected: " << expected[i];
            // One extra or missing call shifts all that follow, so further differences would only
            // be noise.
            break;
        }
    // The loop stops at the shorter list; this catches calls missing or added at the end.
    EXPECT_EQ(made.size(), expected.size());
}

TEST(EndToEnd, YesAtThePromptStartsTheProduct) {
    TestMachine m;
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", true));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto calls = m.TraceCalls("ShellExecuteA");
    // An ASSERT, because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("\"C:\\\\Program Files\\\\Corvandel\\\\Lumivane\\\\lv.exe\", \"  /restored\""),
              std::string::npos)
        << calls[0];
    std::string log = m.Host(kInstallDir) + "/lv-launch.log";
    ASSERT_TRUE(WaitForFile(log));
    // WaitForFile sees only that the log exists. The product runs on its own and may still be
    // writing, so it gets another 100 ms before the log is read.
    usleep(100000);
    std::string entry = ReadFile(log);
    EXPECT_NE(entry.find("\"/restored\""), std::string::npos) << entry;
    char cwd[4096];
    // RunSetup was given no folder, so the installer is expected to run in the test's own, and the
    // product to inherit it.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_NE(entry.find(std::string("\"cwd\":\"") + cwd + "\""), std::string::npos) << entry;  // the installer's folder
}

TEST(EndToEnd, ASecondInstallRewritesNothing) {
    TestMachine m;
    ASSERT_EQ(RunSetup(m, InstallScript("C:\\Program Files", false)).exitCode, 0);
    std::map<std::string, struct timespec> before;
    for (const auto& f : kShippedFiles) {
        struct stat st;
        std::string path = FolderOf(m, f.folder) + "/" + f.name;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The whole timespec is kept, since a file rewritten within the same second would differ
        // only in its nanoseconds.
        before[path] = st.st_mtim;
    }
    // Drops the first run's calls; without this the counts below would include the files it
    // created and the links it saved.
    m.ClearTrace();
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [path, t] : before) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(st.st_mtim.tv_sec == t.tv_sec && st.st_mtim.tv_nsec == t.tv_nsec) << path;
    }
    auto lines = m.TraceLines();
    // The needle is the bare name between quotes, so a path ending in the name does not match.
    // Each name must still be passed to some call by itself, even though its file is skipped.
    for (const auto& f : kShippedFiles) EXPECT_GE(Count(lines, std::string("\"") + f.name + "\""), 1) << f.name;
    EXPECT_EQ(Count(m.TraceCalls("CreateFileA"), "Lumivane\\\\lv.exe"), 0);
    auto bar = m.TraceCalls("SendDlgItemMessageA");
    ASSERT_FALSE(bar.empty());
    // The last message must still carry 100: skipped files count towards the progress too.
    EXPECT_NE(bar.back().find(", 1026, 100, 0]"), std::string::npos) << bar.back();
    EXPECT_EQ(LinksOf(m).size(), 5u);
    // Links, unlike files, are saved again on each run, and the five on disk show that they
    // replace the old ones.
    EXPECT_EQ(Count(m.TraceCalls("IPersistFile::Save"), "\"ret\": 0"), 5);
}

TEST(EndToEnd, AnExistingSystemLibraryStays) {
    TestMachine m;
    WriteFile(m.Host("C:\\WINDOWS\\system32\\opengl32.dll"), "the machine's own library");
    ASSERT_EQ(RunSetup(m, InstallScript("C:\\Program Files", false)).exitCode, 0);
    EXPECT_EQ(ReadFile(m.Host("C:\\WINDOWS\\system32\\opengl32.dll")), "the machine's own library");
    // The decision is made file by file: the library beside the kept one is still installed.
    EXPECT_TRUE(ReadFile(m.Host("C:\\WINDOWS\\system32\\glu32.dll")) == ContentOf("glu32.dll"));
}

TEST(EndToEnd, AnEmptyFolderFailsUnlessCorvandelIsInTheCurrentDirectory) {
    TestMachine m;
    std::string work = m.Host("C:\\work");
    MakeDirs(work);
    // With nothing typed, the product path has no drive or root and is resolved against the
    // working directory, which is why the run is given one of its own.
    SetupRun r = RunSetup(m, InstallScript("", false) + "expect message \"Application Error\"\nclick ok\n", work);
    EXPECT_EQ(r.exitCode, 1);
    auto boxes = m.TraceCalls("MessageBoxA");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("Exception Exception in module setup at "), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find(".\\nUnable to create directory.\", \"Application Error\", 8208]"), std::string::npos)
        << boxes.back();
    EXPECT_TRUE(m.TraceCalls("DestroyWindow").empty());  // the progress dialog stays behind the box
    ExpectNothingInstalled(m);
    EXPECT_FALSE(DirExists(work + "/Corvandel"));

    MakeDirs(work + "/Corvandel");
    // The same machine is used again, now with Corvandel present, so that only the Lumivane folder
    // and what lies in it are left to make.
    m.ClearTrace();
    r = RunSetup(m, InstallScript("", false), work);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(work + "/Corvandel/Lumivane/readme.txt") == ContentOf("readme.txt"));
    EXPECT_TRUE(FileExists(work + "/Corvandel/Lumivane/bitmaps/Thicket.bmp"));
}

TEST(EndToEnd, AMissingPayloadIsReportedOverTheProgressDialog) {
    TestMachine m;
    std::string program = m.Root() + "/setup-without-payload";
    // The changed program goes to the path after -o, in the machine's root, so the build's setup
    // stays as it is for the other tests.
    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/restool", "delete", LV_BUILD_DIR "/setup", "RCDATA", "InstallationData", "-o",
                          program},
                         {}),
              0);
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false), "", program);
    EXPECT_EQ(r.exitCode, 1);
    auto boxes = m.TraceCalls("MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u);
    // The module in the message is the file name of the program that ran, here the renamed copy.
    EXPECT_NE(boxes[0].find("Exception EResNotFound in module setup-without-payload at "), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("\\nResource InstallationData not found.\""), std::string::npos) << boxes[0];
    // The progress dialog was already shown when the lookup failed, and the next stage, which asks
    // for the Windows folder, was not reached.
    EXPECT_EQ(m.TraceCalls("ShowWindow").size(), 1u);
    EXPECT_TRUE(m.TraceCalls("GetWindowsDirectoryA").empty());
    EXPECT_TRUE(m.TraceCalls("RegOpenKeyExA").size() <= 1u);  // only the default folder's lookup
    ExpectNothingInstalled(m);
}

// strip takes the symbols and debugging data; the resources are part of what the program loads.
TEST(EndToEnd, AStrippedInstallerInstallsEverything) {
    TestMachine m;
    std::string program = m.Root() + "/setup-stripped";
    std::filesystem::copy_file(LV_BUILD_DIR "/setup", program);
    ASSERT_EQ(RunProgram({"/usr/bin/strip", program}, {}), 0);
    // Makes sure that strip removed something; otherwise the run would only repeat the full
    // install.
    ASSERT_LT(std::filesystem::file_size(program), std::filesystem::file_size(LV_BUILD_DIR "/setup"));
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false), "", program);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& f : kShippedFiles)
        EXPECT_TRUE(ReadFile(FolderOf(m, f.folder) + "/" + f.name) == ContentOf(f.name)) << f.name;
    EXPECT_EQ(LinksOf(m).size(), 5u);
}

TEST(EndToEnd, APayloadWithoutRecordsStillRegistersAndPrompts) {
    TestMachine m;
    std::string empty = m.Root() + "/empty.bin", program = m.Root() + "/setup-empty";
    WriteFile(empty, std::string(6, '\0'));
    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/restool", "set", LV_BUILD_DIR "/setup", "RCDATA", "InstallationData", empty,
                          "-o", program},
                         {}),
              0);
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false), "", program);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Folders come from the payload's directory records. Without one the product folder is not
    // made, while the registry, link and prompt stages run all the same.
    EXPECT_FALSE(DirExists(m.Host(kInstallDir)));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), std::string("Lumivane", 9));
    EXPECT_EQ(LinksOf(m).size(), 5u);
    EXPECT_EQ(m.TraceCalls("MessageBoxA").size(), 1u);
}

TEST(EndToEnd, ADamagedRecordStopsTheRunAndLeavesNoPartialFile) {
    TestMachine m;
    // Damage the data of readme.txt (the 7th record) in a copy of the shipped payload.
    std::string payload = ReadFile(LV_BUILD_DIR "/InstallationData.bin");
    std::string marker = "readme.txt";
    // File names stand uncompressed in the payload, so a plain search finds the record.
    size_t at = payload.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Eight bytes lie between the end of the name and the compressed data.
    size_t data = at + marker.size() + 8;
    // The first deflate block of the stream (after the two zlib header bytes) gets the block
    // type that deflate reserves: not valid zlib data, whatever the compressed bytes are.
    payload[data + 2] = char(payload[data + 2] | 0x06);
    std::string damaged = m.Root() + "/damaged.bin", program = m.Root() + "/setup-damaged";
    WriteFile(damaged, payload);
    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/restool", "set", LV_BUILD_DIR "/setup", "RCDATA", "InstallationData", damaged,
                          "-o", program},
                         {}),
              0);
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false) + "click ok\n", "", program);
    EXPECT_EQ(r.exitCode, 1);
    auto boxes = m.TraceCalls("MessageBoxA");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("Exception ECompressionError in module "), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find(".\\nerror.\""), std::string::npos) << boxes.back();
    // The files ahead of the damaged record were each finished and renamed before it was read, so
    // they stay, whole.
    for (const char* earlier : {"lv.exe", "lv.hlp", "lv.cnt", "quadrelle.lvt", "file_id.diz"})
        EXPECT_TRUE(ReadFile(m.Host(kInstallDir) + "/" + earlier) == ContentOf(earlier)) << earlier;
    size_t entries = 0;
    // Counts entries of any sort, so a bitmaps folder would show as well; its record comes later
    // and must not have been reached.
    for (auto& e : std::filesystem::directory_iterator(m.Host(kInstallDir))) (void)e, ++entries;
    EXPECT_EQ(entries, 5u);  // no readme.txt, no temporary file
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), "<missing>");
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
    EXPECT_TRUE(LinksOf(m).empty());
}

TEST(EndToEnd, AProductThatCannotStartIsNotAnError) {
    TestMachine m;
    MakeDirs(m.Host(kInstallDir));
    // A file that already exists is not replaced, so this one survives the install and is what the
    // prompt then tries to start.
    WriteFile(m.Host(kInstallDir) + "/lv.exe", "not a program");
    chmod((m.Host(kInstallDir) + "/lv.exe").c_str(), 0644);
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", true));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(m.TraceCalls("MessageBoxA").size(), 1u);  // the prompt, and no other box
    EXPECT_EQ(m.TraceCalls("ShellExecuteA").size(), 1u);
}

TEST(EndToEnd, TheLimitedUserGetsNoUninstallEntry) {
    TestMachine m("user = limited\n");
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The value under the user's own key and the links are still written; only the machine-wide
    // uninstall entry is missing, and no box reports it.
    EXPECT_EQ(RegValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), std::string("Quadrelle.lvt", 14));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
    EXPECT_EQ(LinksOf(m).size(), 5u);
    EXPECT_EQ(m.TraceCalls("MessageBoxA").size(), 1u);
}

TEST(EndToEnd, WithoutItsTemplateAProgressDialogIsLeftOutAndTheRunGoesOn) {
    TestMachine m("fault = missing-dialog DialogBoxProgress\n");
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto made = m.TraceCalls("CreateDialogParamA");
    ASSERT_EQ(made.size(), 1u);
    // The dialog is asked for once and the call returns null; the rest of the run has to do
    // without a window.
    EXPECT_NE(made[0].find("\"ret\": null"), std::string::npos) << made[0];
    for (const auto& f : kShippedFiles) EXPECT_TRUE(FileExists(FolderOf(m, f.folder) + "/" + f.name)) << f.name;
    EXPECT_EQ(LinksOf(m).size(), 5u);
}

TEST(EndToEnd, AWelcomeDialogThatCannotBeMadeEndsTheRunQuietly) {
    TestMachine m("fault = missing-dialog DialogBoxWellcome\n");
    // The script is empty because no dialog appears that could be answered.
    SetupRun r = RunSetup(m, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectNothingInstalled(m);
    EXPECT_TRUE(m.TraceCalls("CoInitialize").empty());
}
