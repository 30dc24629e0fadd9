// The throw-away machine and file helpers used by the tests.
#include "support/TestMachine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/machine.h"

// Gives each test a machine folder of its own under /tmp and points the platform at it through
// W32_MACHINE and W32_TRACE. The constructor prepares the profile and environment before it opens
// the machine; the destructor closes the machine before it deletes the folder. Tests then read the
// trace as lines or reach the machine's files through host paths. The free functions cover plain
// file work and running a child program with its output captured.
extern char** environ;

namespace lvtest {

TestMachine::TestMachine(const std::string& profile) {
    char tmpl[] = "/tmp/lvmachine-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    if (!profile.empty()) WriteFile(root_ + "/profile.ini", profile);
    ::setenv("W32_MACHINE", root_.c_str(), 1);
    ::setenv("W32_TRACE", TracePath().c_str(), 1);
    // Tests never show windows on the desktop of whoever runs them: those that want a display
    // start one of their own and name it to the program they run.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("W32_FRONTEND");
    // Drops the machine an earlier test may have left open, then opens the new one. Both come
    // after the profile and the variables, which would otherwise be read too late.
    w32::Machine::Reset();
    w32::Machine::Get();
}

TestMachine::~TestMachine() {
    w32::Machine::Reset();
    std::error_code ec;
    // Tests may take permissions away, and a folder must be writable and searchable before its
    // contents can be deleted. The root is done separately because the iterator does not visit it.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
}

std::string TestMachine::Host(const std::string& windowsPath) const {
    // The drive comes from the first letter, so D:\X maps to drive_d/X; the path must begin with a
    // letter and a colon.
    std::string p = root_ + "/drive_" + char(std::tolower((unsigned char)windowsPath[0]));
    for (size_t i = 2; i < windowsPath.size(); ++i) p.push_back(windowsPath[i] == '\\' ? '/' : windowsPath[i]);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::vector<std::string> TestMachine::TraceLines() const {
    std::vector<std::string> lines;
    // A trace file that does not exist yet reads as no lines.
    std::ifstream in(TracePath());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> TestMachine::TraceCalls(const std::string& fn) const {
    std::vector<std::string> out;
    // The closing quote keeps a name from matching longer ones that begin with it. The match
    // relies on fn being the first field, with exactly this spacing.
    std::string key = "{\"fn\": \"" + fn + "\"";
    for (auto& l : TraceLines())
        if (l.rfind(key, 0) == 0) out.push_back(l);
    return out;
}

void TestMachine::ClearTrace() const { ::truncate(TracePath().c_str(), 0); }

ScratchFolder::ScratchFolder() {
    char tmpl[] = "/tmp/lvscratch-XXXXXX";
    // If this throws, the destructor does not run, and there is no folder to remove.
    if (!::mkdtemp(tmpl)) throw std::runtime_error(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    path_ = tmpl;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> NamesIn(const std::string& hostFolder) {
    std::vector<std::string> names;
    // Throws when the folder cannot be opened, so a wrong path does not pass for an empty folder.
    for (const auto& e : std::filesystem::directory_iterator(hostFolder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool MakesUnnamedFiles(const TestMachine& m) {
    // An unnamed file disappears when it is closed, so the probe leaves nothing behind.
    int fd = ::open(m.Root().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool FileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadFile(const std::string& p) {
    // A missing file gives an empty string, just like an empty file.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& p, const std::string& bytes) {
    // Replaces old content but makes no parent folders; MakeDirs has to come first.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void MakeDirs(const std::string& p) { std::filesystem::create_directories(p); }

static std::string Slurp(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
               std::string* err, const std::string& cwd) {
    // Output goes to files rather than pipes, so a talkative child cannot block on a full pipe
    // while the parent waits. The names are formed before the fork and therefore carry the
    // parent's process id.
    std::string outPath = std::string("/tmp/lvrun-out-") + std::to_string(::getpid());
    std::string errPath = std::string("/tmp/lvrun-err-") + std::to_string(::getpid());
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
        int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // putenv keeps the pointer itself; the strings stay alive until execv replaces the
        // process.
        for (const auto& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null, and does not search PATH, so argv[0] must be a path.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // Waiting first means the files are complete when they are read.
    int code = WaitExitCode(pid);
    int fo = ::open(outPath.c_str(), O_RDONLY), fe = ::open(errPath.c_str(), O_RDONLY);
    if (out) *out = Slurp(fo);
    if (err) *err = Slurp(fe);
    ::close(fo);
    ::close(fe);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return code;
}

int WaitExitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lvtest
