// ShellExecuteA: a program is started directly (never through a shell) with its parameters split
// by the Windows rules, in the installer's current directory, without waiting, and reaped when
// it ends; everything else fails with the documented result. The program started here is this
// test binary itself: when LV_RECORD_ARGV names a file, it records its argv, pid and current
// directory there (and its environment beside it, in FILE.environ) and exits before any test runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "com/TraceArgs.h"
#include "shell32/shellexecute_args.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

// As a constructor function this runs before main, and so before googletest sees the arguments,
// which here are those of the started program and not test options.
__attribute__((constructor)) void RecordArgvWhenAsked() {
    const char* out = std::getenv("LV_RECORD_ARGV");
    // Unset or empty means an ordinary test run: return and let main go on.
    if (!out || !*out) return;
    std::string record = std::to_string(::getpid()) + "\n";
    char cwd[4096];
    record += (::getcwd(cwd, sizeof cwd) ? cwd : "?");
    record += "\n";
    // The kernel lists the arguments here with a NUL after each, so empty ones and those with
    // spaces survive; WaitForRecord splits them again.
    std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
    std::stringstream ss;
    ss << cmd.rdbuf();
    record += ss.str();
    std::ifstream environ("/proc/self/environ", std::ios::binary);
    std::stringstream variables;
    variables << environ.rdbuf();
    // Written before the record itself, so whoever sees the record can rely on this file being
    // complete. The temporary stream is closed at the end of the statement.
    std::ofstream(std::string(out) + ".environ", std::ios::binary) << variables.str();
    std::string temp = std::string(out) + ".part";
    std::ofstream(temp, std::ios::binary) << record;
    // The rename makes the finished record appear in one step; a reader polling for this name
    // cannot catch it half written.
    std::rename(temp.c_str(), out);
    // Ends the process without running exit handlers or destructors, and main is never reached.
    _exit(0);
}

struct Record {
    pid_t pid = 0;
    std::string cwd;
    std::vector<std::string> argv;
};

// Waits (up to ten seconds) for the started program's record.
bool WaitForRecord(const std::string& path, Record& r) {
    for (int i = 0; i < 1000 && !FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!FileExists(path)) return false;
    std::string text = ReadFile(path);
    // The record is the pid, a newline, the directory, a newline and the arguments. For
    // "42\n/tmp\n..." a is 2 and b is 7, so the directory is the 7 - 2 - 1 = 4 characters from 3
    // on.
    size_t a = text.find('\n'), b = text.find('\n', a + 1);
    r.pid = pid_t(std::atoi(text.substr(0, a).c_str()));
    r.cwd = text.substr(a + 1, b - a - 1);
    std::string rest = text.substr(b + 1);
    size_t i = 0;
    // Steps from NUL to NUL. For "rec.exe\0/x\0" z is 7 and then 10, and i ends at 11, the size,
    // so the last NUL adds no empty argument, while an empty one in between is kept.
    while (i < rest.size()) {
        size_t z = rest.find('\0', i);
        r.argv.push_back(rest.substr(i, z - i));
        i = z + 1;
    }
    return true;
}

// A finished child that nobody waits for stays behind as a zombie; true once it is gone.
bool Reaped(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        // A zombie still has its entry under /proc; the entry goes away only once the parent has
        // collected it.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        if (!stat) return true;
        std::string line;
        std::getline(stat, line);
        // The program name stands in parentheses and may itself contain one, so the last is taken
        // as its end.
        size_t close = line.rfind(')');
        // The state letter would be two places after the parenthesis. A line too short for it
        // means that the process went away between the open and the read.
        if (close == std::string::npos || line.size() < close + 3) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string SelfExe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Each started program inherits LV_RECORD_ARGV from this process. It is set only once the tests
// are running, too late for this process's own constructor function, and removed in TearDown so
// that programs started by other tests run normally.
class ShellExecute : public ::testing::Test {
protected:
    void SetUp() override {
        recordPath_ = machine_.Root() + "/argv.record";
        ::setenv("LV_RECORD_ARGV", recordPath_.c_str(), 1);
        // The folder has to exist before InstallRecorder can put a link into it.
        MakeDirs(machine_.Host("C:\\Tools"));
    }
    void TearDown() override { ::unsetenv("LV_RECORD_ARGV"); }

    // Puts the recording program on drive C under a name (UTF-8).
    void InstallRecorder(const std::string& name) {
        // A link to this test binary, so any file name can be tried without a separate helper
        // program.
        std::filesystem::create_symlink(SelfExe(), machine_.Root() + "/drive_c/Tools/" + name);
    }

    TestMachine machine_;
    std::string recordPath_;
};

}  // namespace

// The expected list holds the parameters only, without a program name in front.
struct SplitCase {
    const char* params;
    std::vector<std::string> args;
};

TEST(ShellExecuteParameters, SplitByTheWindowsCommandLineRules) {
    // Empty parameters give no argument, while a pair of quotes gives one empty argument. Quotes
    // may open in the middle of an argument, so a"b c"d becomes the single ab cd. In the last row
    // the shell's special characters are plain text and only the blanks split.
    const SplitCase cases[] = {
        {"", {}},
        {"  /restored", {"/restored"}},
        {"a b\tc  ", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"C:\\dir\\ x\\\\y", {"C:\\dir\\", "x\\\\y"}},        // backslashes not before a quote stay
        {"\\\"quoted\\\"", {"\"quoted\""}},                  // 2n+1 backslashes: n and a literal quote
        {"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},     // 2n backslashes: n, and the quote closes
        {"\"a\"\"b c", {"a\"b", "c"}},  // a doubled quote inside quotes: a literal quote, and the quotes end
        {"$(touch x); `y` | z > w", {"$(touch", "x);", "`y`", "|", "z", ">", "w"}},
    };
    // The brackets in the message make leading and trailing blanks visible.
    for (const auto& c : cases) EXPECT_EQ(w32::SplitCommandLineArguments(c.params), c.args) << "[" << c.params << "]";
}

TEST_F(ShellExecute, StartsTheProgramWithSplitArgumentsInTheCurrentDirectoryAndReapsIt) {
    InstallRecorder("rec.exe");
    HINSTANCE h = ShellExecuteA(nullptr, nullptr, "C:\\Tools\\rec.exe", "  /restored \"two words\" \\\"q\\\"", nullptr,
                                SW_SHOWNORMAL);
    // ShellExecuteA reports success with a value above 32. Fatal, so a failed start does not cost
    // the ten seconds of waiting for a record.
    ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
    Record r;
    ASSERT_TRUE(WaitForRecord(recordPath_, r));
    // The first argument is the file as the caller wrote it, in Windows form, not the path on the
    // host.
    EXPECT_EQ(r.argv, (std::vector<std::string>{"C:\\Tools\\rec.exe", "/restored", "two words", "\"q\""}));
    EXPECT_EQ(r.cwd, std::filesystem::current_path().string());
    EXPECT_TRUE(Reaped(r.pid)) << "the finished program is left as a zombie";

    auto calls = CallsWithPrefix(machine_.TraceLines(), "ShellExecuteA");
    ASSERT_EQ(calls.size(), 1u);
    // The trace keeps the parameters as passed, with the leading blanks and before any splitting.
    EXPECT_EQ(calls[0].args[3], "  /restored \"two words\" \\\"q\\\"");
}

TEST_F(ShellExecute, RunsInTheDirectoryGivenAndFindsTheFileThere) {
    // Installed in another case than the one asked for below, so the lookup must ignore case and
    // must search the directory given, as the file is named without a path.
    InstallRecorder("Rec.EXE");
    HINSTANCE h = ShellExecuteA(nullptr, "open", "rec.exe", nullptr, "C:\\Tools", SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
    Record r;
    ASSERT_TRUE(WaitForRecord(recordPath_, r));
    EXPECT_EQ(r.argv, std::vector<std::string>{"rec.exe"});
    // The recorded directory has its links resolved by the system, so both sides are made
    // canonical before they are compared.
    EXPECT_EQ(std::filesystem::canonical(r.cwd), std::filesystem::canonical(machine_.Host("C:\\Tools")));
    EXPECT_TRUE(Reaped(r.pid));
}

TEST_F(ShellExecute, StartsExactlyTheFileNamedWithShellMetacharacters) {
    // If the command went through a shell, the semicolon, the substitutions or the ampersand would
    // split it or run touch; here they are only part of a file name.
    const std::string name = "we;ird $(touch pwned) & 'x' `id`.exe";
    InstallRecorder(name);
    const std::string file = "C:\\Tools\\" + name;
    HINSTANCE h = ShellExecuteA(nullptr, nullptr, file.c_str(), "; touch pwned2", nullptr, SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
    Record r;
    ASSERT_TRUE(WaitForRecord(recordPath_, r));
    EXPECT_EQ(r.argv, (std::vector<std::string>{file, ";", "touch", "pwned2"}));
    EXPECT_TRUE(Reaped(r.pid));
    // A touch that did run would have left its file in the current directory or in the program's
    // folder, so both are searched.
    for (const char* leftover : {"pwned", "pwned2"}) {
        EXPECT_FALSE(FileExists(leftover));
        EXPECT_FALSE(FileExists(machine_.Host("C:\\Tools\\") + "/" + leftover));
    }
}

TEST_F(ShellExecute, TheProgramGetsTheEnvironmentWithoutThePlatformsOwnSettings) {
    // What this process was started with for the platform: its script, its trace, its front end
    // and scale; the started program must see none of them, but its own machine and the rest.
    InstallRecorder("rec.exe");
    const std::pair<const char*, const char*> set[] = {
        {"W32_SCRIPT", "/nonexistent/script"}, {"W32_FRONTEND", "terminal"}, {"W32_SCALE", "2"}, {"LV_UNRELATED", "kept as it is"}};
    for (const auto& [name, value] : set) ::setenv(name, value, 1);
    HINSTANCE h = ShellExecuteA(nullptr, nullptr, "C:\\Tools\\rec.exe", nullptr, nullptr, SW_SHOWNORMAL);
    // Removed right after the call and before the first fatal check, so a failure cannot leave
    // these settings behind for later tests.
    for (const auto& [name, value] : set) ::unsetenv(name);
    ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
    Record r;
    ASSERT_TRUE(WaitForRecord(recordPath_, r));
    std::vector<std::string> platform, others;
    std::string text = ReadFile(recordPath_ + ".environ");
    // Entries end with a NUL; should the last one lack it, z is set to the end of the text, and
    // the step to z + 1 then ends the loop.
    for (size_t i = 0, z; i < text.size(); i = z + 1) {
        z = text.find('\0', i);
        if (z == std::string::npos) z = text.size();
        std::string entry = text.substr(i, z - i);
        (entry.rfind("W32_", 0) == 0 ? platform : others).push_back(entry);
    }
    // The test never sets W32_MACHINE itself, so the entry must come from the start of the
    // program. Comparing the whole list also proves that the three W32_ settings above are gone.
    EXPECT_EQ(platform, std::vector<std::string>{"W32_MACHINE=" + machine_.Root()})
        << "only the machine it runs on, as this process opened it";
    // Searched for rather than compared as a whole, since the rest of the environment depends on
    // where the tests run.
    EXPECT_NE(std::find(others.begin(), others.end(), "LV_UNRELATED=kept as it is"), others.end());
    EXPECT_NE(std::find(others.begin(), others.end(), "LV_RECORD_ARGV=" + recordPath_), others.end());
    EXPECT_TRUE(Reaped(r.pid));
}

TEST_F(ShellExecute, StartsAScriptThroughTheInterpreterItNames) {
    const std::string mark = machine_.Root() + "/script-ran";
    // The script writes its arguments under a temporary name and then moves the file, so the mark
    // appears only when it is complete. It runs in /bin/sh and not in this binary, so no argv
    // record can be expected here.
    WriteFile(machine_.Host("C:\\Tools\\tool.exe"), "#!/bin/sh\necho \"$@\" > \"" + mark + ".part\" && mv \"" + mark + ".part\" \"" + mark + "\"\n");
    ::chmod(machine_.Host("C:\\Tools\\tool.exe").c_str(), 0755);
    HINSTANCE h = ShellExecuteA(nullptr, nullptr, "C:\\Tools\\tool.exe", "one two", nullptr, SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
    for (int i = 0; i < 500 && !FileExists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(mark), "one two\n");
}

// The expected results are all 32 or less, the range in which ShellExecuteA reports errors.
struct FailureCase {
    const char* name;
    const char* verb;
    const char* file;
    const char* directory;
    INT_PTR expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ShellExecuteFailure : public ShellExecute, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ShellExecuteFailure, ReturnsTheErrorAndStartsNothing) {
    const FailureCase& c = GetParam();
    // The recorder is really there, so the cases that name rec.exe fail for their verb, directory
    // or invalid name and not for want of a program.
    InstallRecorder("rec.exe");
    WriteFile(machine_.Host("C:\\Tools\\readme.txt"), "text");
    // Two files with the right extension that fail at different points: this one lacks the
    // permission to execute, while text.exe has it but holds neither a program nor a line naming
    // an interpreter.
    WriteFile(machine_.Host("C:\\Tools\\plain.exe"), "not marked as a program");
    ::chmod(machine_.Host("C:\\Tools\\plain.exe").c_str(), 0644);
    WriteFile(machine_.Host("C:\\Tools\\text.exe"), "marked, but no program inside");
    ::chmod(machine_.Host("C:\\Tools\\text.exe").c_str(), 0755);

    HINSTANCE h = ShellExecuteA(nullptr, c.verb, c.file, "/x", c.directory, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(h), c.expected);
    // Gives a program started by mistake time to leave its record; checked at once, the file might
    // merely not be there yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(FileExists(recordPath_)) << "a program was started";
}

// A missing file in an existing folder and a missing folder give different results, and a missing
// working directory counts as the latter even though the program exists. A document, a folder and
// an unknown verb share the result for having no association.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellExecuteFailure,
    ::testing::Values(FailureCase{"MissingFile", nullptr, "C:\\Tools\\gone.exe", nullptr, SE_ERR_FNF},
                      FailureCase{"MissingFolder", nullptr, "C:\\Gone\\rec.exe", nullptr, SE_ERR_PNF},
                      FailureCase{"MissingDirectory", nullptr, "C:\\Tools\\rec.exe", "C:\\Gone", SE_ERR_PNF},
                      FailureCase{"NoFile", nullptr, "", nullptr, SE_ERR_FNF},
                      FailureCase{"InvalidName", nullptr, "C:\\Tools\\rec.exe|x", nullptr, SE_ERR_FNF},
                      FailureCase{"Document", nullptr, "C:\\Tools\\readme.txt", nullptr, SE_ERR_NOASSOC},
                      FailureCase{"Folder", nullptr, "C:\\Tools", nullptr, SE_ERR_NOASSOC},
                      FailureCase{"OtherVerb", "print", "C:\\Tools\\rec.exe", nullptr, SE_ERR_NOASSOC},
                      FailureCase{"NotExecutable", nullptr, "C:\\Tools\\plain.exe", nullptr, SE_ERR_ACCESSDENIED},
                      FailureCase{"NotAProgram", nullptr, "C:\\Tools\\text.exe", nullptr, 11}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
