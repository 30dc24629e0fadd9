// The desktop front end: every shown top-level window is one native window (display_backend.h:
// X11 or Wayland, their client libraries loaded at run time) with the window's caption as its
// title; the client area is drawn by the renderer at the window manager's pixel size times an
// integer scale taken from the display's density. Where the desktop draws no decorations
// (Wayland), the picture includes the classic frame with its caption bar and close box. Keys and
// mouse become dialog input on the modal window. Because the installer runs no message loop while
// it extracts, every Redraw and every beep also pumps the desktop's events: exposes are repainted
// from the last picture, liveness pings are answered, close requests and input for windows that
// take none are dropped. Changes are presented at most about 60 times a second; a change held
// back is shown by the next call, or before the thread waits; UpdateWindow
// presents at once. A display that goes away ends the run with exit code 1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include <unistd.h>

#include "a11y/accessibility.h"
#include "cells.h"
#include "desktop_input.h"
#include "display_backend.h"
#include "front_ends.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "icon.h"
#include "w32/winbase.h"
#include "host/waits.h"
#include "user32/dialog_input.h"
#include "user32/window.h"
#include "user32/dialog_state.h"

#include "render.h"
#include "render_edit.h"

namespace w32 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPresentGap = std::chrono::milliseconds(16);  // about 60 presents a second
constexpr auto kPumpGap = std::chrono::milliseconds(4);
constexpr auto kBellGap = std::chrono::milliseconds(100);
constexpr uint32_t kDoubleClickMs = 500;
constexpr auto kCaretBlink = std::chrono::milliseconds(530);  // the system's caret blink time
constexpr int kDoubleClickSlop = 4;  // device pixels

DisplayLostHandler g_lostHandler = nullptr;

// The integer scale of the display: W32_SCALE when set, else the display's own scale where it has
// one (Wayland outputs), else its density against 96 dots an inch.
int DisplayScale(const DisplayScreen& screen) {
    if (const char* s = std::getenv("W32_SCALE"); s && *s) {
        char* end = nullptr;
        long v = std::strtol(s, &end, 10);
        if (end && !*end && v >= 1 && v <= 8) return int(v);
        std::fprintf(stderr, "w32: W32_SCALE=%s is not a scale from 1 to 8; the display's own is used\n", s);
    }
    if (screen.scale > 0) return std::clamp(screen.scale, 1, 8);
    if (!(screen.dpi > 0)) return 1;
    // 96 dpi is 1, 192 is 2; densities in between take the lower scale until 3/4 of the way.
    return std::clamp(int(std::floor(screen.dpi / 96.0f + 0.25f)), 1, 8);
}

// The display to use: Wayland when WAYLAND_DISPLAY is set and the compositor answers, else X11
// when DISPLAY is set (a Wayland session's X server too). The reasons of both when neither opens.
std::unique_ptr<DisplayBackend> OpenDisplay(std::string* why) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    bool hasWayland = wayland && *wayland, hasX11 = x11 && *x11;
    if (!hasWayland && !hasX11) {
        *why = "no dialog can be shown on the desktop: the display cannot be opened (neither WAYLAND_DISPLAY nor DISPLAY is set)";
        return nullptr;
    }
    std::string waylandWhy, x11Why;
    if (hasWayland)
        if (auto b = OpenWaylandDisplay(&waylandWhy)) return b;
    if (hasX11)
        if (auto b = OpenX11Display(&x11Why)) {
            if (!waylandWhy.empty())
                std::fprintf(stderr, "w32: the Wayland display cannot be used (%s); the windows open on X11 (%s)\n",
                             waylandWhy.c_str(), x11);
            return b;
        }
    std::string reasons = waylandWhy;
    if (!x11Why.empty()) reasons += (reasons.empty() ? "" : "; ") + x11Why;
    *why = "no dialog can be shown on the desktop: the display cannot be opened (" + reasons + ")";
    return nullptr;
}

struct Native {
    uint32_t id = 0;                 // the backend's window
    int x = 0, y = 0, w = 0, h = 0;  // device pixels, as last applied
    std::string title;               // UTF-8, as last applied
    PixelImage image;                // the last picture, for exposes
    FrameLayout frame;               // where its frame's parts are, when the picture has one
    bool seen = false;               // still on screen at the last sync
};

class DesktopFrontEnd : public FrontEnd, public Clipboard {
public:
    ~DesktopFrontEnd() override { Restore(); }

    bool Start(std::string* why) {
        display_ = OpenDisplay(why);
        if (!display_) return false;
        started_ = true;
        DisplayScreen screen = display_->Screen();
        scale_ = DisplayScale(screen);
        display_->SetScale(scale_);
        origin_ = {screen.x, screen.y};
        screenW_ = std::max(1, screen.width / scale_);
        screenH_ = std::max(1, screen.height / scale_);
        StartAccessibility(scale_, origin_.x, origin_.y);
        TraceEvent("desktop", {{"driver", TraceValue::Utf8(display_->Name())},
                               {"scale", TraceValue(scale_)},
                               {"width", TraceValue(screenW_)},
                               {"height", TraceValue(screenH_)}});
        return true;
    }

    const char* Name() const override { return "desktop"; }
    int Columns() const override { return std::max(1, ColumnFromPixelX(screenW_)); }
    int Rows() const override { return std::max(1, RowFromPixelY(screenH_)); }
    int ScreenWidth() const override { return screenW_; }
    int ScreenHeight() const override { return screenH_; }

    void Redraw() override {
        if (!Live()) return;
        pending_ = true;
        auto now = Clock::now();
        if (now - lastPresent_ >= kPresentGap) Present();
        Pump(false);
    }

    // The present policy's two exceptions to the gap. The gap only keeps a run of quick changes
    // from drawing each one; it never keeps a picture off the screen:
    // - UpdateWindow shows its window before it returns (the progress dialog, before the payload
    //   is even opened);
    // - a change held back is shown before the thread waits, for the next change may be far off
    //   (the last file's name and the full bar while the registry and the shortcuts are written).
    void PaintNow() override {
        if (!Live()) return;
        Present();
        Pump(false);
    }

    // Before a slow wait (a sync, a slow disk, a busy registry): what is held back is shown, and
    // the desktop and the screen reader are answered, so that a reader asking about the progress
    // dialog hears back within one wait rather than at the end of the stage.
    void BeforeWaiting() override {
        if (!Live()) return;
        if (pending_) Present();
        Pump(false);
    }

    bool NextAction(Window* modal) override {
        if (!Live()) return false;
        if (pending_) Present();
        for (;;) {
            // A reader's click, typing or selection, done here where the loop waits for input.
            if (ServiceAccessibility(modal)) return true;
            if (queue_.empty()) {
                // Nothing is due but the caret's next blink while a field has the focus: the wait
                // ends with input, or then, and never on a fixed tick.
                bool blinking = CaretField(modal);
                if (!blinking) ShowCaret();
                int ms = -1;
                if (blinking) {
                    if (!caretBlinks_) caretBlinks_ = true, nextBlink_ = Clock::now() + kCaretBlink;
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextBlink_ - Clock::now());
                    ms = int(std::max<long long>(0, left.count()));
                }
                Wait(ms);
                Pump(true);
                if (blinking && Clock::now() >= nextBlink_) {
                    caretShown_ = !caretShown_;
                    SetCaretShown(caretShown_);
                    nextBlink_ = Clock::now() + kCaretBlink;
                    pending_ = true;
                }
                if (pending_) Present();
                continue;
            }
            DisplayEvent ev = queue_.front();
            queue_.pop_front();
            // Input shows the caret at once and starts its blink over, as typing does on Windows.
            ShowCaret();
            if (Act(modal, ev)) return true;
        }
    }

    void Bell() override {
        if (!Live()) return;
        Pump(false);
        // The extraction beeps after every block it inflates: one ring a tenth of a second is heard
        // as well as a hundred, and never holds the run up.
        auto now = Clock::now();
        if (now - lastBell_ < kBellGap) return;
        lastBell_ = now;
        RingBell();
    }

    void FlushTypeahead() override {
        if (!Live()) return;
        Pump(true);
        std::deque<DisplayEvent> kept;
        for (const DisplayEvent& ev : queue_)
            if (!IsInput(ev)) kept.push_back(ev);
        queue_.swap(kept);
    }

    void Restore() override {
        if (!started_ || ended_) return;
        ended_ = true;
        StopAccessibility();
        // A display that has gone is never called again: the backend only forgets its windows.
        for (auto& kv : natives_) display_->Destroy(kv.second.id);
        natives_.clear();
        display_.reset();
    }

private:
    bool Live() const { return started_ && !ended_; }

    static bool IsInput(const DisplayEvent& ev) { return ev.kind != DisplayEvent::Repaint; }

    // Ends the run when the display has gone: nothing more can be shown or answered. Not inside
    // a wait, where a platform call is under way: the next look after it ends the run.
    void CheckAlive() {
        if (display_ && display_->Lost() && !InsideWaitHook()) ReportDisplayLost(display_->Name());
    }

    // Reads what the desktop sent. Exposes are answered at once; input and close requests are kept
    // for the modal loop while one runs, and dropped otherwise: no window takes input then.
    void Pump(bool force) {
        CheckAlive();
        auto now = Clock::now();
        if (!force && now - lastPump_ < kPumpGap) {
            if (pending_ && now - lastPresent_ >= kPresentGap) Present();
            return;
        }
        lastPump_ = now;
        events_.clear();
        display_->Read(events_);
        CheckAlive();
        for (const DisplayEvent& ev : events_) Take(ev);
        ServiceAccessibility(nullptr);
        if (pending_ && Clock::now() - lastPresent_ >= kPresentGap) Present();
    }

    void Take(const DisplayEvent& ev) {
        if (ev.kind == DisplayEvent::Repaint) {
            if (Native* n = ById(ev.window)) Blit(*n);
            return;
        }
        if (ev.kind == DisplayEvent::Activated) {
            HandActivationToModal(ev.window);
            return;
        }
        if (ev.kind == DisplayEvent::Moved) {
            FollowMove(ev);
            return;
        }
        if (ev.kind == DisplayEvent::Motion && !ev.leftHeld) return;  // only a drag needs the pointer's way
        if (!InModalLoop()) return;
        if (queue_.size() < 1024) queue_.push_back(ev);
    }

    // The edit field of the modal window that has the keyboard, whose caret blinks; null when none.
    static bool CaretField(Window* modal) {
        Window* f = modal ? FocusIn(modal) : nullptr;
        return f && f->Kind() == ControlKind::Edit;
    }

    void ShowCaret() {
        caretBlinks_ = false;
        if (caretShown_) return;
        caretShown_ = true;
        SetCaretShown(true);
        pending_ = true;
    }

    // A disabled window that the desktop activates hands the activation to the enabled window it
    // owns (its modal dialog), as Windows does: that one comes forward, restored if minimised,
    // and takes the keyboard.
    void HandActivationToModal(uint32_t id) {
        Window* w = WindowOf(id);
        if (!w || w->enabled) return;
        Window* target = nullptr;
        for (Window* t : TopLevelWindows()) {
            if (!t->visible || !t->enabled || !natives_.count(t->handle)) continue;
            for (Window* o = t->owner; o; o = o->owner)
                if (o == w) target = t;  // the last one found is the topmost
        }
        if (target) display_->Raise(natives_[target->handle].id, true);
    }

    // The user or the window manager moved a window: its rectangle follows, so that what asks
    // where it is (GetWindowRect, the centring of the windows it owns) gets the real place.
    void FollowMove(const DisplayEvent& ev) {
        for (auto& kv : natives_) {
            Native& n = kv.second;
            if (n.id != ev.window) continue;
            Window* w = GetWindow(kv.first);
            if (!w) return;
            RECT c = ClientRectOnScreen(w);
            int left = (ev.x - origin_.x) / scale_, top = (ev.y - origin_.y) / scale_;
            int dx = left - int(c.left), dy = top - int(c.top);
            // The native window already stands there: the next present places nothing.
            n.x = ev.x, n.y = ev.y;
            w->rect.left += dx, w->rect.right += dx;
            w->rect.top += dy, w->rect.bottom += dy;
            return;
        }
    }

    // Waits up to `ms` milliseconds for the desktop to send something.
    void Wait(int ms) {
        // The accessibility bus, when a reader is there, ends the wait too.
        display_->Wait(ms, AccessibilityFd());
        CheckAlive();
    }

    // A modal window is shown whenever a modal loop runs.
    bool InModalLoop() const {
        for (Window* w : TopLevelWindows())
            if (DialogOf(w) && DialogOf(w)->modal && IsRunning(w) && w->visible) return true;
        return false;
    }

    Native* ById(uint32_t id) {
        for (auto& kv : natives_)
            if (kv.second.id == id) return &kv.second;
        return nullptr;
    }

    Window* WindowOf(uint32_t id) {
        for (auto& kv : natives_)
            if (kv.second.id == id) return GetWindow(kv.first);
        return nullptr;
    }

    // The picture of a window as the display shows it: with the classic frame where the desktop
    // draws none, the client area alone otherwise.
    void Render(Window* w, Native& n) {
        if (!display_->DrawsFrames()) {
            RenderClientArea(w, scale_, n.image);
            return;
        }
        RenderFramedWindow(w, scale_, n.image);
        bool captioned = HasFrame(w);
        int b = kFramedBorder * scale_, cap = captioned ? kFramedCaption * scale_ : 0;
        FrameLayout& f = n.frame;
        f = FrameLayout{};
        f.clientX = b;
        f.clientY = b + cap;
        if (captioned) {
            f.captionTop = b;
            f.captionBottom = b + cap;
            if (w->style & WS_SYSMENU) {
                // As the renderer places the close box: 16 x 14 pixels, 2 in from the bar's right end.
                int right = n.image.width - b - 2 * scale_;
                f.closeLeft = right - 16 * scale_, f.closeRight = right;
                f.closeTop = b + 2 * scale_, f.closeBottom = f.closeTop + 14 * scale_;
            }
        }
    }

    // Makes the native windows match the shown top-level windows and draws them.
    void Present() {
        pending_ = false;
        lastPresent_ = Clock::now();
        for (auto& kv : natives_) kv.second.seen = false;
        for (Window* w : TopLevelWindows()) {
            if (!w->visible || !w->painted) continue;
            Native& n = natives_[w->handle];
            n.seen = true;
            RECT c = ClientRectOnScreen(w);
            int x = origin_.x + int(c.left) * scale_, y = origin_.y + int(c.top) * scale_;
            int cw = std::max(1, int(c.right - c.left) * scale_), ch = std::max(1, int(c.bottom - c.top) * scale_);
            std::string title = AnsiToUtf8(w->text);
            bool created = false;
            if (!n.id) {
                uint32_t owner = 0;
                if (w->owner)
                    if (auto o = natives_.find(w->owner->handle); o != natives_.end()) owner = o->second.id;
                n.id = display_->Create(title, x, y, cw, ch, owner);
                if (!n.id) {
                    natives_.erase(w->handle);
                    continue;
                }
                n.x = x, n.y = y, n.w = cw, n.h = ch, n.title = title;
                created = true;
                if (DialogOf(w) && DialogOf(w)->modal) display_->MarkModal(n.id);
                if (!(w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME))) display_->MarkFixedDialog(n.id);
                if (const IconPixels* icon = ProgramIcon()) display_->SetIcon(n.id, *icon);
            }
            if (title != n.title) {
                display_->SetTitle(n.id, title);
                n.title = title;
            }
            if (cw != n.w || ch != n.h || x != n.x || y != n.y) {
                display_->Place(n.id, x, y, cw, ch);
                n.x = x, n.y = y, n.w = cw, n.h = ch;
            }
            previous_ = n.image;
            Render(w, n);
            if (created) display_->Show(n.id);
            BlitChanges(n, previous_);
            if (created)
                TraceEvent("drawn", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                                     {"caption", TraceValue(w->text.c_str())}});
        }
        for (auto it = natives_.begin(); it != natives_.end();) {
            if (it->second.seen) {
                ++it;
                continue;
            }
            display_->Destroy(it->second.id);
            it = natives_.erase(it);
        }
        // The window on top takes the keyboard whenever it changes, as on Windows a new dialog
        // does and an owner does again when its modal window goes.
        HWND top = nullptr;
        for (Window* w : TopLevelWindows())
            if (w->visible && w->painted && natives_.count(w->handle)) top = w->handle;
        if (top && top != focusTop_) display_->Raise(natives_[top].id, true);
        focusTop_ = top;
        CheckAlive();
    }

    // The program's icon, as the desktop shows it for each of its windows: the first icon group
    // of the executable (MAINICON), else SetupIcon. Null when it has neither.
    const IconPixels* ProgramIcon() {
        if (!iconLooked_) {
            iconLooked_ = true;
            HINSTANCE self = GetModuleHandleA(nullptr);
            hasIcon_ = LoadIconPixels(self, "MAINICON", icon_) || LoadIconPixels(self, "SetupIcon", icon_);
        }
        return hasIcon_ ? &icon_ : nullptr;
    }

    // Sends only what changed since the picture before (a blinking caret, a growing bar), and
    // nothing for a window that looks the same: a whole picture is a quarter megabyte or more.
    void BlitChanges(Native& n, const PixelImage& before) {
        const PixelImage& now = n.image;
        if (!n.id || now.pixels.empty()) return;
        if (before.width != now.width || before.height != now.height || before.pixels.size() != now.pixels.size()) {
            Blit(n);
            return;
        }
        int top = -1, bottom = -1, left = now.width, right = -1;
        for (int y = 0; y < now.height; ++y) {
            const uint32_t* a = &before.pixels[size_t(y) * size_t(now.width)];
            const uint32_t* b = &now.pixels[size_t(y) * size_t(now.width)];
            if (std::memcmp(a, b, size_t(now.width) * sizeof(uint32_t)) == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            int l = 0, r = now.width - 1;
            while (a[l] == b[l]) ++l;
            while (a[r] == b[r]) --r;
            left = std::min(left, l), right = std::max(right, r);
        }
        if (top < 0) return;
        display_->PresentPart(n.id, now, display_->DrawsFrames() ? &n.frame : nullptr, left, top, right - left + 1,
                              bottom - top + 1);
    }

    void Blit(Native& n) {
        if (!n.id || n.image.pixels.empty()) return;
        display_->Present(n.id, n.image, display_->DrawsFrames() ? &n.frame : nullptr);
    }

    void RingBell() { display_->Bell(); }

    // One desktop event as dialog input on the modal window; true when it did something.
    bool Act(Window* modal, const DisplayEvent& ev) {
        switch (ev.kind) {
            case DisplayEvent::Close: {
                Window* w = WindowOf(ev.window);
                if (!w) return false;
                if (w != modal) {
                    // A window disabled under a modal one does not close; the modal one comes forward.
                    RingBell();
                    RaiseModal(modal);
                    return false;
                }
                PressCloseBox(modal);
                return true;
            }
            case DisplayEvent::Key: return KeyDown(modal, ev);
            case DisplayEvent::Text: return Text(modal, ev.text);
            case DisplayEvent::ButtonDown: return ButtonDown(modal, ev);
            case DisplayEvent::ButtonUp: return ButtonUp(modal, ev);
            case DisplayEvent::Motion: return Motion(modal, ev);
            case DisplayEvent::Wheel: return Wheel(modal, ev);
            default: return false;
        }
    }

    void RaiseModal(Window* modal) {
        auto it = natives_.find(modal->handle);
        if (it != natives_.end()) display_->Raise(it->second.id, true);
    }

    bool KeyDown(Window* modal, const DisplayEvent& k) {
        swallowText_ = false;
        DesktopKey key = KeyFromKeysym(k.keysym, k.shift, k.ctrl, k.alt);
        if (key.kind == DesktopKey::None) return false;
        // The character a modified key would type is not typing.
        if (key.swallowsText) swallowText_ = true;
        if (WindowOf(k.window) != modal && k.window != 0 && WindowOf(k.window)) return false;
        return PlayKey(modal, key, this);
    }

    bool Text(Window* modal, const char* utf8) {
        if (swallowText_) {
            swallowText_ = false;
            return false;
        }
        std::string ansi = Utf8ToAnsi(utf8);
        bool any = false;
        for (char b : ansi) {
            if ((unsigned char)b < 0x20) continue;
            KeyPress p;
            p.key = KeyName::Char;
            p.ch = b;
            DialogKey(modal, p);
            any = true;
            if (!GetWindow(modal->handle) || !IsRunning(modal)) break;
        }
        return any;
    }

    // A point of a window in the window manager's pixels.
    POINT ClientPoint(int x, int y) const { return POINT{x / scale_, y / scale_}; }

    // How many clicks in a row this press makes: a second press soon after and near the first
    // one on the same window is a double click.
    int Clicks(const DisplayEvent& b) {
        bool again = b.window == lastClick_.window && b.timeMs - lastClick_.timeMs <= kDoubleClickMs &&
                     std::abs(b.x - lastClick_.x) <= kDoubleClickSlop * scale_ &&
                     std::abs(b.y - lastClick_.y) <= kDoubleClickSlop * scale_;
        clicks_ = again ? clicks_ + 1 : 1;
        lastClick_ = b;
        return clicks_;
    }

    bool ButtonDown(Window* modal, const DisplayEvent& b) {
        if (b.button != 1) return false;
        Window* w = WindowOf(b.window);
        if (!w) return false;
        int clicks = Clicks(b);
        if (w != modal) {
            RingBell();  // a click outside the modal window, as Windows answers it
            RaiseModal(modal);
            return false;
        }
        return MouseDown(modal, ClientPoint(b.x, b.y), clicks, b.shift);
    }

    bool ButtonUp(Window* modal, const DisplayEvent& b) {
        if (b.button != 1) return false;
        // Released over another window: over no control of this one.
        POINT p = WindowOf(b.window) == modal ? ClientPoint(b.x, b.y) : POINT{-1000000, -1000000};
        return MouseUp(modal, p);
    }

    bool Motion(Window* modal, const DisplayEvent& m) {
        if (WindowOf(m.window) != modal) return false;
        return MouseDrag(modal, ClientPoint(m.x, m.y));
    }

    bool Wheel(Window* modal, const DisplayEvent& e) {
        if (WindowOf(e.window) != modal) return false;
        return MouseWheel(modal, ClientPoint(e.x, e.y), e.notches);
    }

public:
    void Put(const std::string& utf8) override {
        if (Live()) display_->PutClipboard(utf8);
    }
    std::string Get() override { return Live() ? display_->GetClipboard() : std::string(); }

private:
    std::unique_ptr<DisplayBackend> display_;
    bool started_ = false;
    bool ended_ = false;
    int scale_ = 1;
    POINT origin_{0, 0};
    int screenW_ = 1024, screenH_ = 768;
    std::map<HWND, Native> natives_;
    std::vector<DisplayEvent> events_;
    std::deque<DisplayEvent> queue_;
    bool pending_ = false;
    bool swallowText_ = false;
    DisplayEvent lastClick_{};
    int clicks_ = 0;
    HWND focusTop_ = nullptr;  // the window last given the keyboard
    bool iconLooked_ = false, hasIcon_ = false;
    PixelImage previous_;  // a window's picture before this present
    bool caretShown_ = true;   // the blinking caret is in its shown half
    bool caretBlinks_ = false;  // nextBlink_ is set
    Clock::time_point nextBlink_{};
    IconPixels icon_;
    Clock::time_point lastPresent_{};
    Clock::time_point lastPump_{};
    Clock::time_point lastBell_{};
};

}  // namespace

void SetDisplayLostHandler(DisplayLostHandler handler) { g_lostHandler = handler; }

// The display went away: nothing can be shown or answered any more, so the run ends here with
// exit code 1, through the handler that closes what the run holds in order. Only inside a wait
// (a platform call is under way and may hold what that close takes) is the end immediate: the
// extraction writes every file under a temporary name until it is complete, so what stands
// under its final name is whole.
void ReportDisplayLost(const char* backend) {
    static bool ending = false;
    if (ending) return;  // found again while the run ends: it is said, and the end goes on
    ending = true;
    std::fprintf(stderr, "w32: the %s display connection was lost; the run ends\n", backend);
    std::fflush(stderr);
    if (InsideWaitHook()) ::_exit(1);
    if (g_lostHandler) g_lostHandler();
    std::exit(1);
}

std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(std::string* why) {
    auto fe = std::make_unique<DesktopFrontEnd>();
    if (!fe->Start(why)) return nullptr;
    return fe;
}

}  // namespace w32
