// A real X server for desktop tests: Xvfb on a free display (found with -displayfd), the
// top-level windows it holds with their titles and client rectangles, screenshots of its
// screen, close requests as a window manager sends them, and xdotool for real input.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lvtest {

struct XWin {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

// A picture of part of the screen, 0x00RRGGBB row-major.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    double MeanLevel() const;     // 0 (black) to 1 (white), over the three channels
    int Colours() const;          // how many distinct colours
};

class XDisplay {
public:
    // Starts Xvfb with one screen of width x height and the given density; check Ok().
    XDisplay(int width = 1024, int height = 768, int dpi = 96);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Ok() const { return display_ != nullptr; }
    std::string Name() const { return name_; }  // ":N"
    int Width() const { return width_; }
    int Height() const { return height_; }

    std::vector<XWin> Windows();  // mapped top-level windows that have a title
    // Waits (polling, generous deadline) until a window with this title is mapped.
    bool WaitForWindow(const std::string& title, XWin* out, int seconds = 60);
    bool WaitForNoWindow(const std::string& title, int seconds = 60);
    // Waits until the window `id` has the keyboard focus, so that keys sent next reach it.
    bool WaitForFocus(unsigned long id, int seconds = 5);
    bool WaitFor(const std::function<bool()>& condition, int seconds = 60);

    Shot Grab(int x, int y, int width, int height);
    void SavePng(const std::string& path);  // the whole screen, with ImageMagick's import
    // The close request that a window manager sends when the close box is clicked.
    void RequestClose(unsigned long window);
    // Runs xdotool with these arguments on this display; true when it succeeded.
    bool Xdotool(const std::string& args);
    // Kills the server at once, as a crash would (our own connection is closed first).
    void KillServer();

    // Starts openbox on this display (a reparenting window manager) and waits until it manages
    // windows; false when it is not installed or did not come up.
    bool StartWindowManager();
    // The names of the atoms in a window's ATOM-list property (_NET_WM_STATE and the like).
    std::vector<std::string> Atoms(unsigned long window, const char* property);
    // A window's 32-bit property as numbers (WM_TRANSIENT_FOR, _NET_ACTIVE_WINDOW on the root, ...).
    std::vector<long> Numbers(unsigned long window, const char* property);
    unsigned long Root();

private:
    pid_t server_ = -1;
    pid_t wm_ = -1;
    void* display_ = nullptr;  // Display*
    std::string name_;
    int width_, height_;
};

// The installer (build/setup, or `program`) started on a display, with no terminal and no script.
class DesktopRun {
public:
    DesktopRun(const XDisplay& x, const std::string& machineRoot, const std::string& tracePath,
               const std::vector<std::string>& extraEnv = {}, const std::string& program = "");
    ~DesktopRun();
    // Waits for the exit; its code, or -1 after a signal or when it did not end in time.
    int Wait(int seconds = 120);
    bool Running();
    std::string Err() const;

private:
    pid_t pid_ = -1;
    int code_ = -2;
    std::string errPath_;
};

}  // namespace lvtest
