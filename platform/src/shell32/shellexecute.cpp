// ShellExecuteA: the default action of a file. A program (.exe, .com) is started directly with
// posix_spawn, never through a shell, with the parameters split by the Windows command-line
// rules; other files have no association on this machine. The caller does not wait: a thread of
// its own reaps the child when it ends, so no zombie is left and no signal handling is touched.
//
// The program and its working folder are the ones the path layer found, taken through its open
// folders (never by their host paths again), and the program gets the environment without the
// platform's own settings (W32_*): it is not to play this process's script or write to its trace.
// Its machine is this one, named by the folder it was opened from.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/codepage.h"
#include "host/host_ops.h"
#include "host/machine.h"
#include "host/paths.h"
#include "host/trace.h"
#include "host/unnamed_temporaries.h"
#include "shellexecute_args.h"
#include "w32/shellapi.h"
#include "w32/winerror.h"

extern char** environ;

using namespace w32;

namespace {

constexpr UINT_PTR kStarted = 33;  // any value above 32 means success

bool IsOpenVerb(LPCSTR verb) {
    if (!verb || !*verb) return true;
    std::string v = verb;
    for (char& c : v) c = char(std::tolower((unsigned char)c));
    return v == "open";
}

bool IsRelative(const std::string& p) {
    if (p.size() >= 2 && p[1] == ':') return false;
    return p.empty() || (p[0] != '\\' && p[0] != '/');
}

bool IsProgram(const std::string& leafUtf8) {
    size_t dot = leafUtf8.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = leafUtf8.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    return ext == "exe" || ext == "com";
}

UINT_PTR FromResolveError(DWORD error) { return error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF; }

UINT_PTR FromSpawnError(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR: return SE_ERR_FNF;
        case EACCES:
        case EPERM:
        case ETXTBSY: return SE_ERR_ACCESSDENIED;
        case ENOEXEC: return 11;  // ERROR_BAD_FORMAT: not a program this machine can run
        case ENOMEM:
        case EAGAIN: return 0;    // out of memory or resources
        default: return SE_ERR_FNF;
    }
}

// The environment a started program gets: this process's, less the platform's own settings, with
// the machine it runs on named as this process opened it.
std::vector<std::string> ProgramEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "W32_", 4) != 0) env.emplace_back(*e);
    env.push_back("W32_MACHINE=" + Machine::Get().Root());
    return env;
}

// A descriptor of what the path names, relative to the open folder it was found in; -1 when it
// cannot be opened (errno set).
int OpenFound(const ResolvedPath& p, int flags) {
    if (p.isRoot || !p.folder) return Host().open(p.host.c_str(), flags | O_CLOEXEC);
    return Host().openat(p.folder->fd, p.leaf.c_str(), flags | O_CLOEXEC);
}

// Whether the file starts with "#!" (a script, run by the interpreter it names).
bool IsScript(const ResolvedPath& p) {
    int fd = OpenFound(p, O_RDONLY);
    if (fd < 0) return false;
    char head[2] = {};
    bool script = Host().read(fd, head, 2) == 2 && head[0] == '#' && head[1] == '!';
    Host().close(fd);
    return script;
}

// The started program is the file held open: exec through its descriptor's name in /proc where
// there is one, else by its host path.
std::string ExecPath(int fd, const std::string& host) {
    static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
    return haveProc ? "/proc/self/fd/" + std::to_string(fd) : host;
}

UINT_PTR Spawn(const ResolvedPath& program, const std::vector<std::string>& argv, const ResolvedPath* workDir) {
    int exeFd = OpenFound(program, O_PATH);
    if (exeFd < 0) return FromSpawnError(errno);
    int dirFd = -1;
    if (workDir && (dirFd = OpenFound(*workDir, O_PATH | O_DIRECTORY | O_NOFOLLOW)) < 0) {
        Host().close(exeFd);
        return SE_ERR_PNF;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (dirFd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, dirFd);
    // A script's interpreter opens the script by the name it is started under: the descriptor
    // stays open in the started program for it (a program proper does not keep it).
    if (IsScript(program)) posix_spawn_file_actions_adddup2(&actions, exeFd, exeFd);
    // The program starts on its own, as one started from the desktop would: a session of its
    // own, no blocked signals and every signal at its default action.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = ProgramEnvironment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const std::string path = ExecPath(exeFd, program.host);
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    Host().close(exeFd);
    if (dirFd >= 0) Host().close(dirFd);
    if (rc != 0) return FromSpawnError(rc);
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child is reaped when this process ends.
    }
    return kStarted;
}

UINT_PTR Execute(LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir) {
    if (!IsOpenVerb(verb)) return SE_ERR_NOASSOC;
    if (!file || !*file) return SE_ERR_FNF;

    ResolvedPath workDir;
    std::string dirAnsi = dir ? dir : "";
    if (!dirAnsi.empty()) {
        workDir = ResolvePath(dirAnsi);
        if (workDir.error || !workDir.exists || !workDir.isDirectory) return SE_ERR_PNF;
    }

    std::string fileAnsi = file;
    ResolvedPath p;
    if (!dirAnsi.empty() && IsRelative(fileAnsi)) {
        std::string joined = dirAnsi;
        if (joined.back() != '\\' && joined.back() != '/') joined += "\\";
        p = ResolvePath(joined + fileAnsi);
        if (p.error || !p.exists) p = ResolvePath(fileAnsi);
    } else {
        p = ResolvePath(fileAnsi);
    }
    if (p.error) return FromResolveError(p.error);
    if (!p.exists) return SE_ERR_FNF;
    if (p.isDirectory || !IsProgram(p.leaf)) return SE_ERR_NOASSOC;

    std::vector<std::string> argv{AnsiToUtf8(fileAnsi)};
    for (auto& a : SplitCommandLineArguments(AnsiToUtf8(params ? params : ""))) argv.push_back(std::move(a));
    // The program sees the disk, not this process's view of it: every name that waits is given.
    CommitWaitingNames();
    return Spawn(p, argv, dirAnsi.empty() ? nullptr : &workDir);
}

}  // namespace

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
    UINT_PTR result = Execute(verb, file, params, dir);
    W32_TRACE("ShellExecuteA", (unsigned long)result, static_cast<const void*>(hwnd), verb, file, params, dir, show);
    return reinterpret_cast<HINSTANCE>(result);
}
