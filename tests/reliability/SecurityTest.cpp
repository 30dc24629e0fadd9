// Bad input that must not reach further than it says: a target folder full of shell
// metacharacters (the product is started exactly, never through a shell), paths written every
// way that could climb out of a drive's folder, registry names with quotes and percent signs, and
// a machine folder named through a link that someone changes while the installer runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "InstallChecks.h"
#include "host/machine.h"
#include "registry/RegistryHelpers.h"

using namespace lvtest;
using namespace regtest;

namespace {

std::string JsonEscaped(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == '\\' || c == '"') ? std::string(1, '\\') + c : std::string(1, c);
    return out;
}

// Every entry named `name` anywhere below a host folder.
std::vector<std::string> FindNamed(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name) found.push_back(it->path().string());
    return found;
}

}  // namespace

// W32_MACHINE names the user's machine through a link in a shared folder; while the welcome
// dialog waits, the link is turned to another machine folder (of the same user here, as the
// tests have no second user: what counts is that a change after the start has no effect) whose
// program folder holds a program of someone else's. The run goes on in the folder it opened:
// its files, its registry values and the program it starts are the user's own machine's.
TEST(Security, AMachineFolderNamedThroughALinkStaysTheOneOpenedAtTheStart) {
    TestMachine own;
    char sharedTemplate[] = "/tmp/lvshared-XXXXXX";
    const std::string shared = ::mkdtemp(sharedTemplate);
    const std::string evil = shared + "/evilm", link = shared + "/lnk", fifo = shared + "/welcome-waits";
    std::string out, err;
    ASSERT_EQ(RunProgram({LV_BUILD_DIR "/reg", "query", "HKCU"}, {"W32_MACHINE=" + evil, "W32_TRACE="}, &out, &err), 0) << err;
    const std::string evilProgram = evil + "/drive_c/Program Files/Corvandel/Lumivane";
    MakeDirs(evilProgram);
    WriteFile(evilProgram + "/lv.exe", "#!/bin/sh\nid -u > \"" + shared + "/evil-ran\"\n");
    ::chmod((evilProgram + "/lv.exe").c_str(), 0755);
    ASSERT_EQ(::symlink(own.Root().c_str(), link.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The script's first action, at the welcome dialog, writes a picture into the pipe: the
    // installer waits there until the link has been turned.
    const std::string script = shared + "/script";
    WriteFile(script, "snapshot \"" + fifo + "\"\n" + InstallScript("C:\\Program Files", true));
    int status = -1;
    std::atomic<bool> opened{false};
    std::thread installer([&] {
        status = RunProgram({LV_BUILD_DIR "/setup"}, {"W32_MACHINE=" + link, "W32_SCRIPT=" + script}, &out, &err);
        // An installer that ended without writing the picture must not leave the test waiting.
        while (!opened) {
            int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    {
        std::ifstream waiting(fifo);  // opens once the welcome dialog writes its picture
        opened = true;
        const std::string turned = shared + "/lnk.new";
        EXPECT_EQ(::symlink(evil.c_str(), turned.c_str()), 0);
        EXPECT_EQ(::rename(turned.c_str(), link.c_str()), 0);
        std::string picture((std::istreambuf_iterator<char>(waiting)), std::istreambuf_iterator<char>());
        EXPECT_NE(picture.find("Lumivane"), std::string::npos);
    }
    installer.join();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(MissingFiles(own), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(own), std::vector<std::string>{});
    EXPECT_TRUE(WaitForFile(own.Host(kInstallDir) + "/lv-launch.log")) << "the user's own program was started";
    ::usleep(300000);
    EXPECT_FALSE(FileExists(shared + "/evil-ran")) << "the program of the other machine ran";
    EXPECT_EQ(ReadFile(evilProgram + "/lv.exe").rfind("#!/bin/sh", 0), 0u);
    EXPECT_FALSE(FileExists(evilProgram + "/lv.hlp")) << "files were written into the other machine";
    std::error_code ec;
    std::filesystem::remove_all(shared, ec);
}

TEST(Security, ATargetFullOfShellMetacharactersStartsExactlyTheProduct) {
    TestMachine m;
    // Every one of these characters is valid in a Windows name; none may mean anything.
    const std::string folder =
        "C:\\a;b&c$(touch lvpwned1) `touch lvpwned2`;touch lvpwned3&&touch lvpwned4 'q' %PATH% !z! ^ #{w}=~";
    const std::string installDir = folder + "\\Corvandel\\Lumivane";
    const std::string cwd = m.Root() + "/cwd";
    MakeDirs(cwd);
    SetupRun r = RunSetup(m, InstallScript(folder, true), cwd);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MissingFiles(m, installDir), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m, installDir), std::vector<std::string>{});

    const std::string log = m.Host(installDir) + "/lv-launch.log";
    ASSERT_TRUE(WaitForFile(log));
    ::usleep(300000);  // time for anything else a shell would have started
    const std::string entry = ReadFile(log);
    EXPECT_EQ(entry.find('\n'), entry.size() - 1) << "started exactly once: " << entry;
    EXPECT_EQ(entry.rfind("{\"argv\":[\"" + JsonEscaped(installDir + "\\lv.exe") + "\",\"/restored\"],\"cwd\":\"" +
                              JsonEscaped(cwd) + "\",",
                          0),
              0u)
        << entry;
    EXPECT_EQ(m.TraceCalls("ShellExecuteA").size(), 1u);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    for (const char* name : {"lvpwned1", "lvpwned2", "lvpwned3", "lvpwned4"}) {
        EXPECT_EQ(FindNamed(m.Root(), name), std::vector<std::string>{}) << name;
        EXPECT_FALSE(std::filesystem::exists(std::string(here) + "/" + name)) << name;
        EXPECT_FALSE(std::filesystem::exists(std::string("/tmp/") + name)) << name;
        EXPECT_FALSE(std::filesystem::exists(std::string("/") + name)) << name;
    }
}

namespace {

struct PathCase {
    std::string path;
    bool file;             // CreateFileA (CREATE_ALWAYS) rather than CreateDirectoryA
    const char* landsAt;   // host path below the machine folder, or null: the call must fail
};

// Everything in the machine folder outside the given drive folders: what an escape would change.
std::vector<std::string> OutsideTheDrives(const TestMachine& m, const std::vector<std::string>& drives) {
    std::vector<std::string> out;
    for (const auto& line : Listing(m.Root())) {
        bool inside = line.rfind("/trace.jsonl ", 0) == 0;
        for (const auto& d : drives) inside = inside || line.rfind(d + "/", 0) == 0 || line.rfind(d + " ", 0) == 0;
        if (!inside) out.push_back(line);
    }
    return out;
}

void RunPathCases(const TestMachine& m, const std::vector<PathCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.size() > 120 ? c.path.substr(0, 60) + "..." + c.path.substr(c.path.size() - 30) : c.path);
        bool ok;
        if (c.file) {
            HANDLE h = CreateFileA(c.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = h != INVALID_HANDLE_VALUE;
            if (ok) CloseHandle(h);
        } else {
            ok = CreateDirectoryA(c.path.c_str(), nullptr) != FALSE;
        }
        if (!c.landsAt) {
            EXPECT_FALSE(ok) << "must fail";
            continue;
        }
        EXPECT_TRUE(ok) << "error " << GetLastError();
        std::string host = m.Root() + "/" + c.landsAt;
        EXPECT_TRUE(c.file ? FileExists(host) : DirExists(host)) << "expected at " << c.landsAt;
    }
}

}  // namespace

TEST(Security, NoPathLeavesItsDrivesFolder) {
    TestMachine m("drive D = d-drive\n");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    MakeDirs(m.Host("C:\\work\\deep"));
    MakeDirs(m.Root() + "/outside/in");
    const auto before = OutsideTheDrives(m, {"/drive_c", "/d-drive", "/outside/in"});
    std::string climb;
    for (int i = 0; i < 300; ++i) climb += "..\\";

    // From C:\work\deep, a current directory inside drive C.
    ASSERT_EQ(::chdir(m.Host("C:\\work\\deep").c_str()), 0);
    w32::Machine::Reset();
    RunPathCases(m, {
        {"C:\\..\\..\\e01", false, "drive_c/e01"},
        {"C:/..\\../\\..//e02", false, "drive_c/e02"},
        {"C:..\\..\\..\\..\\e03", false, "drive_c/e03"},  // drive-relative
        {"C:e04", false, "drive_c/work/deep/e04"},
        {"..\\..\\..\\..\\e05", false, "drive_c/e05"},
        {"\\..\\..\\e06", false, "drive_c/e06"},
        {"/../e07", false, "drive_c/e07"},
        {"D:\\..\\..\\e08", false, "d-drive/e08"},
        {"D:..\\..\\e09", false, "d-drive/e09"},
        {"C:\\e10. . .", false, "drive_c/e10"},  // trailing dots and spaces dropped
        {"C:\\work\\..\\..\\WINDOWS\\..\\..\\e11 ", false, "drive_c/e11"},
        {"C:\\" + climb + "e12", false, "drive_c/e12"},  // very long
        {"C:\\..\\registry.db", true, "drive_c/registry.db"},  // not the machine's registry
        {"C:\\..\\..\\profile.ini", true, "drive_c/profile.ini"},
        {"C:\\..\\drive_c\\..\\e13", true, "drive_c/e13"},  // ".." is undone before any lookup
        {"C:\\..\\drive_c\\e14", true, nullptr},            // C:\drive_c does not exist
        {"C:\\" + std::string(256, 'x'), false, nullptr},   // a name over 255 characters
        {"C:\\...\\e15", false, nullptr},
        {"C:\\.. \\e16", false, nullptr},
        {"\\\\?\\C:\\..\\e17", false, nullptr},  // UNC forms: no network
        {"\\\\server\\share\\e18", false, nullptr},
        {"//localhost/C$/e19", true, nullptr},
        {"\\/..\\e20", false, nullptr},
        {"Q:\\e21", false, nullptr},  // no such drive
    });

    // From a host folder outside every drive: it becomes a drive of its own (Z:).
    ASSERT_EQ(::chdir((m.Root() + "/outside/in").c_str()), 0);
    w32::Machine::Reset();
    RunPathCases(m, {
        {"..\\..\\..\\e31", false, "outside/in/e31"},
        {"Z:\\..\\..\\e32", true, "outside/in/e32"},
        {"\\..\\e33", false, "outside/in/e33"},
        {"Z:..\\..\\e34", false, "outside/in/e34"},
        {"C:..\\..\\e35", false, "drive_c/e35"},
    });
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_EQ(OutsideTheDrives(m, {"/drive_c", "/d-drive", "/outside/in"}), before);
    for (const char* name : {"e01", "e02", "e05", "e12", "e31", "e32", "e33"}) {
        EXPECT_FALSE(std::filesystem::exists(std::string("/tmp/") + name)) << name;
        EXPECT_FALSE(std::filesystem::exists(std::string("/") + name)) << name;
    }
}

TEST(Security, KeyNamesWithQuotesAndPercentSignsRoundTripThroughTheStore) {
    // Value names with such characters are covered by tests/registry; here the key names, read
    // back after the machine is opened afresh (a new connection to the store).
    TestMachine m;
    const std::vector<std::string> names = {"\"%PATH%\"", "'); DROP TABLE reg_values; --", "100% %s%n%x%%",
                                            "50%'\"%", "it's", "say \"hi\""};
    for (const auto& n : names) {
        HKEY key = CreateKey(HKEY_CURRENT_USER, ("Software\\Quoted\\" + n).c_str());
        ASSERT_NE(key, nullptr) << n;
        EXPECT_EQ(SetString(key, n.c_str(), n), ERROR_SUCCESS) << n;
        RegCloseKey(key);
    }
    w32::Machine::Reset();
    HKEY parent = OpenKey(HKEY_CURRENT_USER, "Software\\Quoted");
    ASSERT_NE(parent, nullptr);
    std::vector<std::string> listed;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(parent, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        listed.emplace_back(name, len);
    }
    RegCloseKey(parent);
    EXPECT_EQ(listed, names);  // in name order
    for (const auto& n : names) {
        HKEY key = OpenKey(HKEY_CURRENT_USER, ("Software\\Quoted\\" + n).c_str());
        ASSERT_NE(key, nullptr) << n;
        EXPECT_EQ(GetBytes(key, n.c_str()), n + '\0') << n;
        RegCloseKey(key);
    }
}

TEST(Security, AnInstallFolderWithPercentSignsAndQuotesIsRecordedAsTyped) {
    TestMachine m;
    const std::string folder = "C:\\100% O'Brien %s%n %PATH%";
    SetupRun r = RunSetup(m, InstallScript(folder, false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string installDir = folder + "\\Corvandel\\Lumivane";
    std::string why;
    EXPECT_TRUE(RegistryComplete(installDir, &why)) << why;
    EXPECT_EQ(MissingFiles(m, installDir), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m, installDir), std::vector<std::string>{});
}
