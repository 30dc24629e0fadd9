// Opening a machine: the machine folder must be the user's own (made with mode 0700, refused
// when another user owns it or it is not 0700, however a link leads to it), the default folder comes from the user
// database when HOME is unset, and the profile's code page must be one the platform converts.
// A refusal is one line on standard error and exit code 1, before anything else happens.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/TestMachine.h"

using namespace lvtest;

namespace {

struct Result {
    int status;
    std::string out, err;
};

// The program's path becomes argv[0] and the arguments follow it. Exit code and both outputs come
// back together, so ExpectRefused can judge a run as a whole.
Result RunTool(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    r.status = RunProgram(argv, env, &r.out, &r.err);
    return r;
}

// A registry query is a small run that still has to open the machine first: exit code 0 means the
// folder and the profile were accepted.
Result Reg(const std::string& machine) {
    return RunTool(LV_BUILD_DIR "/reg", {"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v", "ProgramFilesDir"},
               {"W32_MACHINE=" + machine, "W32_TRACE="});
}

// `says` need only be a part of the message, so callers can leave out paths they don't know. The
// newline count fails on a second message as well as on a line left unended.
void ExpectRefused(const Result& r, const std::string& says) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("w32: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

// The mask drops the file type but keeps the sticky, setuid and setgid bits: a sticky folder open
// to everyone gives 01777, not 0777. A path that cannot be read gives 0, which fails a comparison
// with 0700. Links are followed.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(MachineFolder, AFolderThatIsNotTheUsersOwnIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;  // given the machine folder's path
        const char* says;
        bool needsRoot;
    } cases[] = {
        {"writable by its group", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0770); },
         "other users may write to it (mode 0770)", false},
        {"writable by everyone, sticky", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 01777); },
         "other users may write to it (mode 1777)", false},
        {"owned by another user",
         [](const std::string& p) {
             ::mkdir(p.c_str(), 0755);
             // Giving a folder away takes root, hence needsRoot. The folder was asked for with
             // 0755, not 0700, yet the expected text is about the owner: ownership is reported
             // ahead of the mode.
             if (::chown(p.c_str(), 65534, 65534) != 0) std::perror("chown");
         },
         "it belongs to another user (uid 65534)", true},
        {"a file", [](const std::string& p) { WriteFile(p, "not a folder"); }, "is not a folder", false},
        {"readable by others", [](const std::string& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0755); },
         "it is not the user's alone (mode 0755, not 0700); chmod 700 ", false},
        {"a link to a home folder that others may read",
         [](const std::string& p) {
             ::mkdir((p + "-home").c_str(), 0700), ::chmod((p + "-home").c_str(), 0755);
             // The expected text begins with the end of the target's name, so the message must
             // give the folder the link leads to, not just the link.
             if (::symlink((p + "-home").c_str(), p.c_str()) != 0) std::perror("symlink");
         },
         "-home (named ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GTEST_SKIP would leave the whole test here and lose the cases after this one, so only
        // this case is passed over.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("  skipped (needs root to give a folder away): %s\n", c.what);
            continue;
        }
        ScratchFolder s;
        const std::string machine = s.Path() + "/machine";
        c.prepare(machine);
        ExpectRefused(Reg(machine), c.says);
        EXPECT_FALSE(FileExists(machine + "/registry.db")) << "nothing in it is touched";
        EXPECT_FALSE(DirExists(machine + "/drive_c"));
        EXPECT_FALSE(FileExists(machine + "/.lock"));
    }
}

TEST(MachineFolder, TheInstallerRefusesBeforeAnyWindow) {
    ScratchFolder s;
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so chmod follows to set the
    // exact bits the message must quote.
    const std::string machine = s.Path() + "/machine";
    ::mkdir(machine.c_str(), 0777);
    ::chmod(machine.c_str(), 0777);
    WriteFile(s.Path() + "/script", "click OK\n");
    Result r = RunTool(LV_BUILD_DIR "/setup", {},
                   {"W32_MACHINE=" + machine, "W32_TRACE=" + s.Path() + "/trace", "W32_SCRIPT=" + s.Path() + "/script"});
    ExpectRefused(r, "refusing the machine folder " + machine + ": other users may write to it (mode 0777)");
    EXPECT_EQ(ReadFile(s.Path() + "/trace"), "") << "no platform call was made";
    EXPECT_FALSE(DirExists(machine + "/drive_c"));
}

TEST(MachineFolder, ANewFolderIsMadeForTheUserAlone) {
    ScratchFolder s;
    // Neither a nor b exists yet, so the run has to make the parents too, and they must be as
    // private as the machine folder itself.
    const std::string machine = s.Path() + "/a/b/machine";
    Result r = Reg(machine);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(machine), 0700u);
    EXPECT_EQ(ModeOf(s.Path() + "/a/b"), 0700u);
    // Found again, no longer the user's alone: refused with the way to mend it, which mends it.
    ::chmod(machine.c_str(), 0755);
    ExpectRefused(Reg(machine), "refusing the machine folder " + machine +
                                    ": it is not the user's alone (mode 0755, not 0700); chmod 700 " + machine + " makes it so");
    EXPECT_EQ(ModeOf(machine), 0755u) << "a folder found is not changed";
    ::chmod(machine.c_str(), 0700);
    EXPECT_EQ(Reg(machine).status, 0);
}

TEST(MachineFolder, WithoutHomeTheUserDatabaseNamesTheFolder) {
    // Run as another user with no HOME, XDG_DATA_HOME or W32_MACHINE: the folder is found from
    // that user's entry in the user database (nobody's home is /nonexistent, which cannot be
    // made), never in a folder shared under /tmp.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user 'nobody' on this machine";
    const std::string expected = std::string(nobody->pw_dir) + "/.local/share/lumivane-machine";
    // Something else may have made this folder earlier, so the test compares before and after
    // instead of demanding that it be absent.
    const bool sharedBefore = DirExists("/tmp/.local/share/lumivane-machine");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // A plain fork, not RunTool, because the child must change its environment and user before the
    // program starts. The test's own process keeps both.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 2);
        ::close(out[0]);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "W32_MACHINE", "W32_TRACE", "W32_SCRIPT"}) ::unsetenv(name);
        // The group goes first: once setuid has given up root, setgid would be denied. Exit codes
        // 90 and 91 keep a failed setup apart from the refusal's 1.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(90);
        const char* reg = LV_BUILD_DIR "/reg";
        ::execl(reg, reg, "query", "HKLM\\Software", nullptr);
        ::_exit(91);
    }
    ::close(out[1]);
    std::string err;
    char buffer[512];
    // Reading ends when no write end is open, which is why the parent closed its own copy first.
    // Waiting for the child comes after, so a child with much to say cannot block on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
    ::close(out[0]);
    // Only standard error was piped, so the output is filled in as empty and ExpectRefused really
    // judges the exit code and the message.
    Result r{WaitExitCode(pid), "", err};
    ExpectRefused(r, "cannot make the machine folder " + expected);
    EXPECT_EQ(DirExists("/tmp/.local/share/lumivane-machine"), sharedBefore);
}

TEST(MachineFolder, TheProfileNamesACodePageThePlatformConverts) {
    struct Case {
        // Kept as text so that malformed values can be tried. Reading only the leading digits
        // would take "1252x" for 1252, and 18446744073709551617 is 2^64 + 1, which wraps to 1 in
        // 64 bits.
        const char* value;
        bool accepted;
    } cases[] = {
        {"874", true},    {"932", true},   {"936", true},   {"949", true},    {"950", true},
        {"1250", true},   {"1252", true},  {"1258", true},  {"99999", false}, {"1200", false},
        {"65001", false}, {"437", false},  {"-1", false},   {"0", false},     {"abc", false},
        {"1252x", false}, {"", false},     {"12 52", false}, {"18446744073709551617", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("codepage = ") + c.value);
        ScratchFolder s;
        const std::string machine = s.Path() + "/machine";
        ::mkdir(machine.c_str(), 0700);
        WriteFile(machine + "/profile.ini", std::string("# a test machine\ncodepage = ") + c.value + "\n");
        Result r = Reg(machine);
        if (c.accepted) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            ExpectRefused(r, machine + "/profile.ini line 2: code page '" + c.value + "' is not an ANSI code page");
            // The profile has to be judged before the registry is created, or a refused run would
            // leave a file behind.
            EXPECT_FALSE(FileExists(machine + "/registry.db"));
        }
    }
}
