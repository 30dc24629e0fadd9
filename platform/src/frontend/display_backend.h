// A connection to the desktop's display server, as the desktop front end uses it: native
// top-level windows that show the renderer's pictures, the input that comes to them, the bell and
// the clipboard. Two kinds exist, X11 and Wayland; each loads its client libraries with dlopen
// when it opens, so the program itself links no display library. The front end keeps every
// policy (when to present, when to pump, what input means); a backend only speaks to the server.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "icon.h"
#include "render.h"

namespace w32 {

// Something the display sent, in the backend's words. Positions are device pixels of the
// window's client area.
struct DisplayEvent {
    // Activated: the window got the keyboard (the window manager activated it, or a click did).
    // Moved: the window's client area now starts at x, y on the screen (moved by the user or the
    // window manager).
    enum Kind { Repaint, Close, Key, Text, ButtonDown, ButtonUp, Motion, Wheel, Activated, Moved } kind = Repaint;
    uint32_t window = 0;  // the backend's window id; 0 for keys when only "one of ours" is known
    uint32_t keysym = 0;  // Key: the X keysym (Wayland's xkb uses the same numbers)
    bool shift = false, ctrl = false, alt = false;
    char text[24] = {};   // Text: UTF-8
    int x = 0, y = 0;
    int button = 0;       // ButtonDown/ButtonUp: 1 left, 2 middle, 3 right
    bool leftHeld = false;  // Motion
    int notches = 0;      // Wheel: > 0 away from the user
    uint32_t timeMs = 0;  // the server's time of the event, for double clicks
};

// Where the parts of a window's own frame are, for a backend whose windows are drawn with their
// frame by us (Wayland: compositors that draw no decorations). Device pixels of the picture.
struct FrameLayout {
    int clientX = 0, clientY = 0;          // where the client area starts
    int captionTop = 0, captionBottom = 0;  // the caption bar's rows (a press there moves the window)
    int closeLeft = 0, closeTop = 0, closeRight = 0, closeBottom = 0;  // the close box, empty if none
};

struct DisplayScreen {
    int x = 0, y = 0, width = 1024, height = 768;  // the primary screen, device pixels
    float dpi = 0;                                 // 0 when unknown
    int scale = 0;                                 // the display's own integer scale, 0 when it has none
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;
    virtual DisplayScreen Screen() const = 0;
    // The pictures given to Present include the frame (RenderFramedWindow) when true.
    virtual bool DrawsFrames() const { return false; }
    // The pixel scale the picture is drawn at. Called once, before any window is made.
    virtual void SetScale(int scale) {}

    // A hidden window with this client size (device pixels) at this place (ignored where the
    // server places windows itself), owned by `owner` (0: none). 0 when it cannot be made.
    virtual uint32_t Create(const std::string& titleUtf8, int x, int y, int width, int height, uint32_t owner) = 0;
    // Marks a window that is not yet shown as a modal dialog of its owner.
    virtual void MarkModal(uint32_t window) {}
    // Takes minimise and maximise off the window manager's offer for a window that is not yet
    // shown (a fixed-size dialog without those boxes).
    virtual void MarkFixedDialog(uint32_t window) {}
    // The icon the desktop shows for the window (taskbar, window switcher), set before it is shown.
    virtual void SetIcon(uint32_t window, const IconPixels& icon) {}
    virtual void Show(uint32_t window) = 0;
    virtual void Destroy(uint32_t window) = 0;
    virtual void SetTitle(uint32_t window, const std::string& titleUtf8) = 0;
    virtual void Place(uint32_t window, int x, int y, int width, int height) = 0;
    // Shows this picture in the window. `frame` says where the frame's parts are when DrawsFrames().
    virtual void Present(uint32_t window, const PixelImage& picture, const FrameLayout* frame) = 0;
    // Shows the part of this picture inside the rectangle (device pixels of the picture); the rest
    // of the window already shows the same picture. The whole picture where parts cannot be sent.
    virtual void PresentPart(uint32_t window, const PixelImage& picture, const FrameLayout* frame, int x, int y,
                             int width, int height) {
        Present(window, picture, frame);
    }
    // Brings the window forward (restoring it when minimised), and gives it the keyboard when `focus`.
    virtual void Raise(uint32_t window, bool focus) = 0;
    virtual void Bell() = 0;

    // Appends what the server has sent, without waiting.
    virtual void Read(std::vector<DisplayEvent>& out) = 0;
    // Waits up to `ms` milliseconds for the server to send something; returns at once when input
    // is already queued on our side of the connection, or when `alsoFd` (unless -1) has input.
    virtual void Wait(int ms, int alsoFd = -1) = 0;
    // The connection has gone (server ended or killed): no call reaches the server any more.
    virtual bool Lost() const = 0;

    virtual void PutClipboard(const std::string& utf8) = 0;
    virtual std::string GetClipboard() = 0;
};

// Ends the run after the display went (the message is said already); it does not return.
using DisplayLostHandler = void (*)();
void SetDisplayLostHandler(DisplayLostHandler handler);
// Says on standard error that the display went and ends the run with exit code 1 through the
// handler (std::exit without one). Returns only when the run is ending already.
void ReportDisplayLost(const char* backend);

// Opens the display named by DISPLAY / WAYLAND_DISPLAY. Null and a reason when the library is
// missing or the server does not answer.
std::unique_ptr<DisplayBackend> OpenX11Display(std::string* why);
std::unique_ptr<DisplayBackend> OpenWaylandDisplay(std::string* why);

}  // namespace w32
