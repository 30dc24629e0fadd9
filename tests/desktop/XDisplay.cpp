// Xvfb, Xlib and xdotool for the desktop tests (see XDisplay.h).
#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace lvtest {
namespace {

// Starts an Xvfb server, and openbox if asked, as child processes, and looks at the screen through
// one Xlib connection that is kept as a void pointer and cast back here. The waiting methods of
// XDisplay all go through WaitFor, which polls a condition such as a fresh window list or the
// current focus. Ok() must be checked after construction, because without a connection the queries
// just give empty results. DesktopRun starts a program on such a display; its Running() and Wait()
// share the stored exit code.
Display* D(void* p) { return static_cast<Display*>(p); }

// The windows under test come and go while the test lists them: a request about a window that has
// just gone fails, and the listing skips it instead of Xlib ending the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

using Clock = std::chrono::steady_clock;

}  // namespace

double Shot::MeanLevel() const {
    // An empty shot, as Grab returns it on failure, would otherwise divide by zero.
    if (pixels.empty()) return 0;
    double sum = 0;
    for (uint32_t p : pixels) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    // One pixel adds at most 3 x 255 = 765, so the result stays within 0 to 1: pure red, 0xFF0000,
    // counts 255 / 765, about 0.33.
    return sum / (765.0 * double(pixels.size()));
}

int Shot::Colours() const { return int(std::set<uint32_t>(pixels.begin(), pixels.end()).size()); }

XDisplay::XDisplay(int width, int height, int dpi) : width_(width), height_(height) {
    int fds[2];
    // Xvfb picks a free display number itself and writes it, with a newline, to descriptor 3,
    // which the child makes the write end of this pipe.
    if (::pipe(fds) != 0) return;
    pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        ::dup2(fds[1], 3);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::string dots = std::to_string(dpi);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-dpi", dots.c_str(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the parent's write end next lets the read below report end of file when the child
    // exits without writing a number.
    server_ = pid;
    ::close(fds[1]);
    std::string number;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits half a second at most, so that the deadline is looked at again even when nothing
        // arrives.
        if (::poll(&p, 1, 500) <= 0) continue;
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    // name_ stays empty and Ok() false, but server_ is already set, so the destructor still ends
    // the child.
    if (number.empty()) return;
    name_ = ":" + number;
    // The handler holds for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
    // Shares the 60 seconds with the wait for the number, so both steps together stay within one
    // limit.
    while (Clock::now() < deadline && !display_) {
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

XDisplay::~XDisplay() {
    if (wm_ > 0) {
        ::kill(wm_, SIGKILL);
        int status;
        ::waitpid(wm_, &status, 0);
    }
    if (display_) XCloseDisplay(D(display_));
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        int status;
        for (int i = 0; i < 100 && ::waitpid(server_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(server_, SIGKILL);
        ::waitpid(server_, &status, WNOHANG);
    }
}

// Goes down from the root's children into those without a name, so a framed window is listed with
// its own id and title and not those of its frame.
std::vector<XWin> XDisplay::Windows() {
    std::vector<XWin> out;
    if (!display_) return out;
    Display* d = D(display_);
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    XSync(d, False);
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return out;
    std::vector<Window> todo(kids, kids + n);
    if (kids) XFree(kids);
    // Under a window manager the windows sit inside its frames: those are looked into.
    for (int depth = 0; depth < 3 && !todo.empty(); ++depth) {
        // Collects the next level: round 0 looks at the root's children, and the two further
        // rounds at what lay inside unnamed windows.
        std::vector<Window> inner;
        for (Window k : todo) {
            XWindowAttributes a;
            // A window may vanish after the query, and then this call fails and it is skipped.
            // IsViewable also demands that all its ancestors are mapped.
            if (!XGetWindowAttributes(d, k, &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            // A window with a name ends the search on its branch; its own children are not looked
            // at.
            if (!XFetchName(d, k, &name) || !name) {
                Window r = 0, p = 0, *sub = nullptr;
                unsigned m = 0;
                if (XQueryTree(d, k, &r, &p, &sub, &m)) inner.insert(inner.end(), sub, sub + m);
                if (sub) XFree(sub);
                continue;
            }
            XWin w;
            w.id = k;
            w.title = name;
            XFree(name);
            Window child;
            // The attributes give a position relative to the parent, which may be a frame, so the
            // window's own corner 0,0 is translated to the root instead.
            XTranslateCoordinates(d, k, root, 0, 0, &w.x, &w.y, &child);
            w.width = a.width;
            w.height = a.height;
            out.push_back(w);
        }
        todo.swap(inner);
    }
    return out;
}

bool XDisplay::StartWindowManager() {
    if (!display_ || std::system("command -v openbox >/dev/null 2>&1") != 0) return false;
    // openbox runs its --startup command once it has finished starting: windows mapped before
    // then may be caught half managed.
    std::string ready = "/tmp/lv-openbox-ready-" + std::to_string(::getpid()) + "-" + name_.substr(1);
    // A marker left over under the same name would end the wait below before openbox is ready.
    std::remove(ready.c_str());
    std::string startup = "touch " + ready;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        ::setenv("DISPLAY", name_.c_str(), 1);
        ::execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Stored before the wait, so that the destructor or KillServer() ends the process even when
    // this method returns false.
    wm_ = pid;
    bool up = WaitFor([&] { return ::access(ready.c_str(), F_OK) == 0; }, 20);
    std::remove(ready.c_str());
    // Window managers that follow the EWMH standard set this property on the root, so a value
    // there confirms that one has taken over the screen.
    return up && !Numbers(Root(), "_NET_SUPPORTING_WM_CHECK").empty();
}

unsigned long XDisplay::Root() { return display_ ? DefaultRootWindow(D(display_)) : 0; }

std::vector<long> XDisplay::Numbers(unsigned long window, const char* property) {
    std::vector<long> out;
    if (!display_) return out;
    Display* d = D(display_);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib hands over 32-bit items as an array of long, whatever the width of long, hence the
    // cast. The length counts 32-bit units, so at most 65536 items are read. A property that is
    // not set comes back with format 0 and gives an empty list.
    if (XGetWindowProperty(d, window, XInternAtom(d, property, False), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return out;
}

std::vector<std::string> XDisplay::Atoms(unsigned long window, const char* property) {
    std::vector<std::string> out;
    // Numbers() is empty without a connection, so the loop body never runs with a null display.
    for (long a : Numbers(window, property)) {
        char* name = XGetAtomName(D(display_), Atom(a));
        if (name) out.push_back(name), XFree(name);
    }
    return out;
}

// Tests the condition at least once, even with 0 seconds, and once more after the deadline, so a
// change during the last sleep still counts. A condition that is slow itself is not interrupted
// and can overrun the limit.
bool XDisplay::WaitFor(const std::function<bool()>& condition, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    do {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return condition();
}

bool XDisplay::WaitForWindow(const std::string& title, XWin* out, int seconds) {
    return WaitFor(
        [&] {
            for (const XWin& w : Windows())
                if (w.title == title) {
                    // Written only on a match; when several windows share the title, the first one
                    // listed is taken.
                    if (out) *out = w;
                    return true;
                }
            return false;
        },
        seconds);
}

bool XDisplay::WaitForFocus(unsigned long id, int seconds) {
    return WaitFor(
        [&] {
            if (!display_) return false;
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(D(display_), &focus, &revert);
            // Only the exact window counts: focus on one of its children does not.
            return focus == Window(id);
        },
        seconds);
}

bool XDisplay::WaitForNoWindow(const std::string& title, int seconds) {
    return WaitFor(
        [&] {
            for (const XWin& w : Windows())
                if (w.title == title) return false;
            return true;
        },
        seconds);
}

Shot XDisplay::Grab(int x, int y, int width, int height) {
    Shot s;
    if (!display_ || width <= 0 || height <= 0) return s;
    Display* d = D(display_);
    // The rectangle must lie within the screen; otherwise the request fails, the error handler
    // swallows the error, and the caller gets a Shot of size 0 without pixels. Calling At() on
    // that would read outside the vector.
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = width;
    s.height = height;
    s.pixels.resize(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) s.pixels[size_t(r) * size_t(width) + size_t(c)] = uint32_t(XGetPixel(img, c, r)) & 0xFFFFFF;
    XDestroyImage(img);
    return s;
}

void XDisplay::SavePng(const std::string& path) {
    std::string cmd = "DISPLAY=" + name_ + " import -window root '" + path + "' >/dev/null 2>&1";
    // A failed import leaves no partial picture behind.
    if (std::system(cmd.c_str()) != 0) std::remove(path.c_str());
}

// Only asks: the program receives a message and decides itself what to do, so a caller that needs
// the window gone must wait for that separately.
void XDisplay::RequestClose(unsigned long window) {
    if (!display_) return;
    Display* d = D(display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d, window, False, NoEventMask, &ev);
    // Without the flush the message could stay in Xlib's buffer while the test waits for its
    // effect.
    XFlush(d);
}

void XDisplay::KillServer() {
    if (wm_ > 0) {
        ::kill(wm_, SIGKILL);
        int status;
        ::waitpid(wm_, &status, 0);
        wm_ = -1;
    }
    // Must come before the server is killed, because Xlib ends the whole process when it finds its
    // connection broken.
    if (display_) XCloseDisplay(D(display_));
    // From here on Ok() is false, the queries return empty results and the destructor does not
    // close the connection again.
    display_ = nullptr;
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        int status;
        ::waitpid(server_, &status, 0);
        server_ = -1;
    }
}

bool XDisplay::Xdotool(const std::string& args) {
    std::string cmd = "DISPLAY=" + name_ + " xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

DesktopRun::DesktopRun(const XDisplay& x, const std::string& machineRoot, const std::string& tracePath,
                       const std::vector<std::string>& extraEnv, const std::string& program) {
    std::string exe = program.empty() ? std::string(LV_BUILD_DIR "/setup") : program;
    errPath_ = machineRoot + "/setup-stderr.txt";
    pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open((machineRoot + "/setup-stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("DISPLAY", x.Name().c_str(), 1);
        ::setenv("W32_MACHINE", machineRoot.c_str(), 1);
        ::setenv("W32_TRACE", tracePath.c_str(), 1);
        // Cleared before extraEnv is applied, so that a caller can set any of them anew, as
        // Weston::Env() does with WAYLAND_DISPLAY.
        for (const char* v : {"W32_SCRIPT", "W32_FRONTEND", "WAYLAND_DISPLAY", "W32_SCALE"}) ::unsetenv(v);
        // putenv keeps the pointer instead of copying the text, which is fine here because
        // extraEnv lives on in the child until the exec.
        for (const auto& kv : extraEnv) ::putenv(const_cast<char*>(kv.c_str()));
        ::execl(exe.c_str(), "setup", static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
}

DesktopRun::~DesktopRun() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        // Collects the killed process, so that it does not stay behind as a zombie.
        Wait(10);
    }
}

// code_ is -2 as long as no end has been seen. The call that first finds the process ended also
// reaps it and stores the result, so later calls must not ask waitpid again and return early.
bool DesktopRun::Running() {
    if (pid_ <= 0 || code_ != -2) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    // An exit with 3 gives 3; an end by a signal, or a failed waitpid, gives -1.
    code_ = (r == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return false;
}

int DesktopRun::Wait(int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Running()) {
        if (Clock::now() >= deadline) {
            // Where it hangs goes with its standard error into the failure, where a debugger is at hand.
            std::string where = "command -v gdb >/dev/null && gdb -p " + std::to_string(pid_) +
                                " -batch -ex 'thread apply all bt' >>'" + errPath_ + "' 2>&1";
            std::system(where.c_str());
            ::kill(pid_, SIGKILL);
            // A blocking wait is enough here, since SIGKILL cannot be caught or ignored.
            int status;
            ::waitpid(pid_, &status, 0);
            code_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // -2 is left only when the fork failed and no process ever ran.
    return code_ == -2 ? -1 : code_;
}

std::string DesktopRun::Err() const {
    std::ifstream in(errPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace lvtest
