// The terminal front end's signal handlers. A handler may interrupt the program anywhere, also
// inside ncurses, the C library's stdio or malloc, so it calls only functions that are safe there
// (write, tcsetattr, sigaction, sigprocmask, raise) on data prepared beforehand.
#include "terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace w32 {
namespace {

// What the handlers give back, written by the front end while it is disarmed.
constexpr size_t kTerminalBytes = 1024;
constexpr size_t kStderrBytes = 16384;
char g_toTerminal[kTerminalBytes];
size_t g_toTerminalLength = 0;
char g_toStderr[kStderrBytes];
size_t g_toStderrLength = 0;
termios g_modes;
volatile sig_atomic_t g_armed = 0;

volatile sig_atomic_t g_continued = 0;
int g_pipe[2] = {-1, -1};
struct sigaction g_ncursesWinch;
bool g_installed = false;
bool g_watchingResizes = false;

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

void Wake() {
    if (g_pipe[1] < 0) return;
    char b = 0;
    ssize_t r = ::write(g_pipe[1], &b, 1);  // a full pipe has woken the loop already
    (void)r;
}

void GiveBack(bool ending) {
    if (!g_armed) return;
    WriteAll(STDOUT_FILENO, g_toTerminal, g_toTerminalLength);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_modes);
    if (ending) WriteAll(STDERR_FILENO, g_toStderr, g_toStderrLength);
}

void SetHandler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a wait for input returns, so that the input loop sees the pipe at once.
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
}

void Unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnEnd(int sig) {
    GiveBack(true);
    g_armed = 0;
    SetHandler(sig, SIG_DFL);
    Unblock(sig);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: these signals end the process by default
}

void OnContinue(int) {
    int saved = errno;
    g_continued = 1;
    Wake();
    errno = saved;
}

void OnStop(int) {
    int saved = errno;
    GiveBack(false);
    SetHandler(SIGTSTP, SIG_DFL);
    Unblock(SIGTSTP);
    ::raise(SIGTSTP);  // stops here until continued
    SetHandler(SIGTSTP, OnStop);
    errno = saved;
}

void OnResize(int sig) {
    int saved = errno;
    if (!(g_ncursesWinch.sa_flags & SA_SIGINFO) && g_ncursesWinch.sa_handler != SIG_DFL &&
        g_ncursesWinch.sa_handler != SIG_IGN && g_ncursesWinch.sa_handler != nullptr)
        g_ncursesWinch.sa_handler(sig);
    Wake();
    errno = saved;
}

// Takes a signal unless the process was started with it ignored (nohup, a background job).
void Catch(int sig, void (*handler)(int)) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    SetHandler(sig, handler);
}

void Copy(char* to, size_t room, size_t* length, const std::string& from) {
    size_t n = from.size() < room ? from.size() : room;
    std::memcpy(to, from.data(), n);
    *length = n;
}

}  // namespace

void InstallTerminalSignals() {
    if (g_installed) return;
    g_installed = true;
    if (::pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        g_pipe[0] = g_pipe[1] = -1;
    }
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) Catch(sig, OnEnd);
    Catch(SIGTSTP, OnStop);
    SetHandler(SIGCONT, OnContinue);
}

void WatchTerminalResizes() {
    if (g_watchingResizes) return;
    g_watchingResizes = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, &g_ncursesWinch);
}

void ArmTerminalRestore(const std::string& toTerminal, const termios& modes, const std::string& toStderr) {
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    g_armed = 0;
    Copy(g_toTerminal, kTerminalBytes, &g_toTerminalLength, toTerminal);
    Copy(g_toStderr, kStderrBytes, &g_toStderrLength, toStderr);
    g_modes = modes;
    g_armed = 1;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void DisarmTerminalRestore() { g_armed = 0; }

int TerminalSignalFd() { return g_pipe[0]; }

bool TakeContinued() {
    char buf[64];
    if (g_pipe[0] >= 0)
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
    if (!g_continued) return false;
    g_continued = 0;
    return true;
}

}  // namespace w32
