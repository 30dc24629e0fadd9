// weston for the Wayland desktop tests (see Weston.h).
#include "Weston.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lvtest {

// Runs a weston process in a runtime folder of its own and counts it as ready only when its socket
// exists and its log shows the shell being launched. The constructor forks, execs and polls; an
// early return leaves ok_ false, which the caller must check. Env() hands clients the same folder
// and socket name that the child was started with. The destructor ends the process through Kill()
// and then removes the folder.
constexpr char kSocket[] = "wayland-lv";

bool HaveWeston() { return std::system("command -v weston >/dev/null 2>&1") == 0; }

Weston::Weston(XDisplay* x) {
    char tmpl[] = "/tmp/lvweston-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0700);
    pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        std::string log = "--log=" + dir_ + "/weston.log", socket = std::string("--socket=") + kSocket;
        if (x) {
            ::setenv("DISPLAY", x->Name().c_str(), 1);
            ::execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--width=1000", "--height=740",
                     socket.c_str(), "--idle-time=0", "--no-config", log.c_str(), static_cast<char*>(nullptr));
        } else {
            ::unsetenv("DISPLAY");
            ::execlp("weston", "weston", "--backend=headless-backend.so", socket.c_str(), "--idle-time=0",
                     "--no-config", log.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when execlp fails; the parent's waitpid then sees the exit and gives up
        // without using up the 30 seconds.
        _exit(127);
    }
    pid_ = pid;
    // Ready once its socket is there and its shell has started.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string socketPath = dir_ + "/" + kSocket;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        // A child that has already ended is reaped here, so pid_ goes back to -1 and Kill() cannot
        // signal a number that the system may have given away again.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        if (std::filesystem::exists(socketPath) && Log().find("launching") != std::string::npos) {
            ok_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Keys go to the X window under the pointer: weston's, away from where it puts dialogs.
    if (ok_ && x) x->Xdotool("mousemove 990 730");
    if (ok_) std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

Weston::~Weston() {
    // The process has to be gone first, since its log and its socket are in the folder.
    Kill();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void Weston::Kill() {
    // Makes a second call harmless: kill() with 0 or a negative number would signal whole groups
    // of processes.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::vector<std::string> Weston::Env() const {
    return {std::string("WAYLAND_DISPLAY=") + kSocket, "XDG_RUNTIME_DIR=" + dir_};
}

// Gives an empty string while the log does not exist yet, so the constructor can poll it from the
// start.
std::string Weston::Log() const {
    std::ifstream in(dir_ + "/weston.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace lvtest
