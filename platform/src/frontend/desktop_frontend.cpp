// The desktop front end: every shown top-level window is one native window (SDL2 on X11 or
// Wayland) with the desktop's own decorations and the window's caption as its title; the client
// area is drawn by the renderer at the window manager's pixel size times an integer scale taken
// from the display's density. Keys and mouse become dialog input on the modal window. Because
// the installer runs no message loop while it extracts, every Redraw and every beep also pumps
// the desktop's events: exposes are repainted from the last picture, liveness pings are answered
// inside the pump, close requests and input for windows that take none are dropped. Changes are
// presented at most about 60 times a second; a change held back is shown by the next call.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "a11y/accessibility.h"
#include "cells.h"
#include "desktop_x11.h"
#include "desktop_input.h"
#include "front_ends.h"
#include "host/codepage.h"
#include "host/trace.h"
#include "user32/dialog_input.h"
#include "user32/window.h"
#include "user32/dialog_state.h"

#include "render.h"

namespace w32 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPresentGap = std::chrono::milliseconds(16);  // about 60 presents a second
constexpr auto kPumpGap = std::chrono::milliseconds(4);
constexpr auto kBellGap = std::chrono::milliseconds(100);

// The integer scale of the display: W32_SCALE when set, else its density against 96 dots an inch.
int DisplayScale() {
    if (const char* s = std::getenv("W32_SCALE"); s && *s) {
        int v = std::atoi(s);
        if (v >= 1 && v <= 8) return v;
    }
    float ddpi = 0, hdpi = 0, vdpi = 0;
    float x11 = X11DisplayDpi();
    if (x11 > 0) hdpi = x11;
    else if (SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0 || !(hdpi > 0)) return 1;
    // 96 dpi is 1, 192 is 2; densities in between take the lower scale until 3/4 of the way.
    return std::clamp(int(std::floor(hdpi / 96.0f + 0.25f)), 1, 8);
}

// The keys that mean something to a dialog; the characters come as text input.
DesktopKey TranslateKey(SDL_Keycode sym, Uint16 mod) {
    DesktopKey k;
    bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
    bool letter = (sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9);
    if (letter && (alt || ctrl)) {
        k.kind = alt && !ctrl ? DesktopKey::Alt : ctrl && !alt ? DesktopKey::Ctrl : DesktopKey::None;
        k.ch = char(sym);
        k.swallowsText = true;
        return k;
    }
    k.kind = DesktopKey::Key;
    k.shift = shift;
    switch (sym) {
        case SDLK_TAB: k.key = shift ? KeyName::ShiftTab : KeyName::Tab; break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: k.key = KeyName::Enter; break;
        case SDLK_ESCAPE: k.key = KeyName::Escape; break;
        case SDLK_SPACE:
            k.key = KeyName::Space;
            k.swallowsText = true;
            break;
        case SDLK_UP: k.key = KeyName::Up; break;
        case SDLK_DOWN: k.key = KeyName::Down; break;
        case SDLK_LEFT: k.key = KeyName::Left; break;
        case SDLK_RIGHT: k.key = KeyName::Right; break;
        case SDLK_HOME: k.key = KeyName::Home; break;
        case SDLK_END: k.key = KeyName::End; break;
        case SDLK_PAGEUP: k.key = KeyName::PageUp; break;
        case SDLK_PAGEDOWN: k.key = KeyName::PageDown; break;
        case SDLK_BACKSPACE: k.key = KeyName::Backspace; break;
        case SDLK_DELETE: k.key = KeyName::Delete; break;
        default: k.kind = DesktopKey::None; break;
    }
    return k;
}

struct Native {
    SDL_Window* sdl = nullptr;
    Uint32 id = 0;
    int x = 0, y = 0, w = 0, h = 0;  // device pixels, as last applied
    std::string title;               // UTF-8, as last applied
    PixelImage image;                // the last picture, for exposes
    bool seen = false;               // still on screen at the last sync
};

class DesktopFrontEnd : public FrontEnd, public Clipboard {
public:
    ~DesktopFrontEnd() override { Restore(); }

    bool Start(std::string* why) {
        // Signals stay the process's own, and the last window closing is no request to quit.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Our renderer draws every pixel itself: the window's own framebuffer (shared memory on X11)
        // takes them as they are. An accelerated one would load OpenGL first, a quarter of a second
        // of start-up for nothing. SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // Only a real desktop will do: never SDL's offscreen or dummy drivers.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* x11 = std::getenv("DISPLAY");
        bool hasWayland = wayland && *wayland, hasX11 = x11 && *x11;
        if (!hasWayland && !hasX11) {
            *why = "no dialog can be shown on the desktop: the display cannot be opened (neither WAYLAND_DISPLAY nor DISPLAY is set)";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasWayland && hasX11 ? "wayland,x11" : hasWayland ? "wayland" : "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *why = std::string("no dialog can be shown on the desktop: the display cannot be opened (") + SDL_GetError() + ")";
            return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            *why = "no dialog can be shown on the desktop: the display cannot be opened";
            return false;
        }
        KeepXErrorsNonFatal();
        started_ = true;
        scale_ = DisplayScale();
        SDL_Rect b{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(0, &b) != 0 || b.w <= 0 || b.h <= 0) b = SDL_Rect{0, 0, 1024, 768};
        origin_ = {b.x, b.y};
        screenW_ = b.w / scale_;
        screenH_ = b.h / scale_;
        SDL_StartTextInput();
        StartAccessibility(scale_, origin_.x, origin_.y);
        TraceEvent("desktop", {{"driver", TraceValue::Utf8(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "")},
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

    bool NextAction(Window* modal) override {
        if (!Live()) return false;
        if (pending_) Present();
        for (;;) {
            // A reader's click, typing or selection, done here where the loop waits for input.
            if (ServiceAccessibility(modal)) return true;
            if (queue_.empty()) {
                Wait(100);
                Pump(true);
                if (pending_) Present();
                continue;
            }
            SDL_Event ev = queue_.front();
            queue_.pop_front();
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
        std::deque<SDL_Event> kept;
        for (const SDL_Event& ev : queue_)
            if (!IsInput(ev)) kept.push_back(ev);
        queue_.swap(kept);
    }

    void Restore() override {
        if (!started_ || ended_) return;
        ended_ = true;
        StopAccessibility();
        for (auto& kv : natives_)
            if (kv.second.sdl) SDL_DestroyWindow(kv.second.sdl);
        natives_.clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    bool Live() const { return started_ && !ended_; }

    static bool IsInput(const SDL_Event& ev) {
        return (ev.type >= SDL_KEYDOWN && ev.type <= SDL_MOUSEWHEEL) || ev.type == SDL_QUIT;
    }

    // Reads what the desktop sent. Exposes are answered at once; input and close requests are kept
    // for the modal loop while one runs, and dropped otherwise: no window takes input then.
    void Pump(bool force) {
        auto now = Clock::now();
        if (!force && now - lastPump_ < kPumpGap) {
            if (pending_ && now - lastPresent_ >= kPresentGap) Present();
            return;
        }
        lastPump_ = now;
        SDL_PumpEvents();
        SDL_Event evs[64];
        for (;;) {
            int n = SDL_PeepEvents(evs, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) Take(evs[i]);
        }
        ServiceAccessibility(nullptr);
        if (pending_ && Clock::now() - lastPresent_ >= kPresentGap) Present();
    }

    void Take(const SDL_Event& ev) {
        if (ev.type == SDL_WINDOWEVENT) {
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (Native* n = ById(ev.window.windowID)) Blit(*n);
                    return;
                case SDL_WINDOWEVENT_CLOSE: break;
                default: return;
            }
        } else if (ev.type == SDL_MOUSEMOTION) {
            if (!(ev.motion.state & SDL_BUTTON_LMASK)) return;  // only a drag needs the pointer's way
        } else if (!IsInput(ev)) {
            return;
        }
        if (!InModalLoop()) return;
        if (queue_.size() < 1024) queue_.push_back(ev);
    }

    // Waits up to `ms` milliseconds for the desktop to send something.
    void Wait(int ms) {
        if (!natives_.empty() && WaitForX11Input(natives_.begin()->second.sdl, ms, AccessibilityFd())) return;
        // SDL's own wait cannot watch the accessibility bus: a reader is then answered within 10 ms.
        if (AccessibilityFd() >= 0) ms = std::min(ms, 10);
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, ms)) Take(ev);
    }

    // A modal window is shown whenever a modal loop runs.
    bool InModalLoop() const {
        for (Window* w : TopLevelWindows())
            if (DialogOf(w) && DialogOf(w)->modal && IsRunning(w) && w->visible) return true;
        return false;
    }

    Native* ById(Uint32 id) {
        for (auto& kv : natives_)
            if (kv.second.id == id) return &kv.second;
        return nullptr;
    }

    Window* WindowOf(Uint32 id) {
        for (auto& kv : natives_)
            if (kv.second.id == id) return GetWindow(kv.first);
        return nullptr;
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
            if (!n.sdl) {
                n.sdl = SDL_CreateWindow(title.c_str(), x, y, cw, ch, SDL_WINDOW_HIDDEN);
                if (!n.sdl) {
                    natives_.erase(w->handle);
                    continue;
                }
                n.id = SDL_GetWindowID(n.sdl);
                n.x = x, n.y = y, n.w = cw, n.h = ch, n.title = title;
                if (w->owner)
                    if (auto o = natives_.find(w->owner->handle); o != natives_.end() && o->second.sdl)
                        SDL_SetWindowModalFor(n.sdl, o->second.sdl);
                created = true;
            }
            if (title != n.title) {
                SDL_SetWindowTitle(n.sdl, title.c_str());
                n.title = title;
            }
            if (cw != n.w || ch != n.h) {
                SDL_SetWindowSize(n.sdl, cw, ch);
                n.w = cw, n.h = ch;
            }
            if (x != n.x || y != n.y) {
                SDL_SetWindowPosition(n.sdl, x, y);
                n.x = x, n.y = y;
            }
            RenderClientArea(w, scale_, n.image);
            if (created) SDL_ShowWindow(n.sdl);
            Blit(n);
            if (created)
                TraceEvent("drawn", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                                     {"caption", TraceValue(w->text.c_str())}});
        }
        for (auto it = natives_.begin(); it != natives_.end();) {
            if (it->second.seen) {
                ++it;
                continue;
            }
            SDL_DestroyWindow(it->second.sdl);
            it = natives_.erase(it);
        }
        // The window on top takes the keyboard whenever it changes, as on Windows a new dialog
        // does and an owner does again when its modal window goes.
        HWND top = nullptr;
        for (Window* w : TopLevelWindows())
            if (w->visible && w->painted && natives_.count(w->handle)) top = w->handle;
        if (top && top != focusTop_) {
            Native& n = natives_[top];
            SDL_RaiseWindow(n.sdl);
            SDL_SetWindowInputFocus(n.sdl);
        }
        focusTop_ = top;
    }

    void Blit(Native& n) {
        if (!n.sdl || n.image.pixels.empty()) return;
        SDL_Surface* s = SDL_GetWindowSurface(n.sdl);
        if (!s) return;
        int w = std::min(s->w, n.image.width), h = std::min(s->h, n.image.height);
        if (w > 0 && h > 0) {
            SDL_LockSurface(s);
            SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, n.image.pixels.data(), n.image.width * 4, s->format->format,
                              s->pixels, s->pitch);
            SDL_UnlockSurface(s);
        }
        SDL_UpdateWindowSurface(n.sdl);
    }

    void RingBell() {
        auto it = natives_.begin();
        RingDisplayBell(it == natives_.end() ? nullptr : it->second.sdl);
    }

    // One desktop event as dialog input on the modal window; true when it did something.
    bool Act(Window* modal, const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_WINDOWEVENT: {
                if (ev.window.event != SDL_WINDOWEVENT_CLOSE) return false;
                Window* w = WindowOf(ev.window.windowID);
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
            case SDL_KEYDOWN: return KeyDown(modal, ev.key);
            case SDL_TEXTINPUT: return Text(modal, ev.text.text);
            case SDL_MOUSEBUTTONDOWN: return ButtonDown(modal, ev.button);
            case SDL_MOUSEBUTTONUP: return ButtonUp(modal, ev.button);
            case SDL_MOUSEMOTION: return Motion(modal, ev.motion);
            case SDL_MOUSEWHEEL: return Wheel(modal, ev.wheel);
            default: return false;
        }
    }

    void RaiseModal(Window* modal) {
        auto it = natives_.find(modal->handle);
        if (it != natives_.end() && it->second.sdl) SDL_RaiseWindow(it->second.sdl);
    }

    bool KeyDown(Window* modal, const SDL_KeyboardEvent& k) {
        swallowText_ = false;
        DesktopKey key = TranslateKey(k.keysym.sym, k.keysym.mod);
        if (key.kind == DesktopKey::None) return false;
        // The character a modified key would type is not typing.
        if (key.swallowsText) swallowText_ = true;
        if (WindowOf(k.windowID) != modal && k.windowID != 0 && WindowOf(k.windowID)) return false;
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

    bool ButtonDown(Window* modal, const SDL_MouseButtonEvent& b) {
        if (b.button != SDL_BUTTON_LEFT) return false;
        Window* w = WindowOf(b.windowID);
        if (!w) return false;
        if (w != modal) {
            RingBell();  // a click outside the modal window, as Windows answers it
            RaiseModal(modal);
            return false;
        }
        return MouseDown(modal, ClientPoint(b.x, b.y), b.clicks, SDL_GetModState() & KMOD_SHIFT);
    }

    bool ButtonUp(Window* modal, const SDL_MouseButtonEvent& b) {
        if (b.button != SDL_BUTTON_LEFT) return false;
        // Released over another window: over no control of this one.
        POINT p = WindowOf(b.windowID) == modal ? ClientPoint(b.x, b.y) : POINT{-1000000, -1000000};
        return MouseUp(modal, p);
    }

    bool Motion(Window* modal, const SDL_MouseMotionEvent& m) {
        if (WindowOf(m.windowID) != modal) return false;
        return MouseDrag(modal, ClientPoint(m.x, m.y));
    }

    bool Wheel(Window* modal, const SDL_MouseWheelEvent& e) {
        if (WindowOf(e.windowID) != modal) return false;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        int notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
        return MouseWheel(modal, ClientPoint(mx, my), notches);
    }

public:
    void Put(const std::string& utf8) override { SDL_SetClipboardText(utf8.c_str()); }
    std::string Get() override {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }

private:
    bool started_ = false;
    bool ended_ = false;
    int scale_ = 1;
    SDL_Point origin_{0, 0};
    int screenW_ = 1024, screenH_ = 768;
    std::map<HWND, Native> natives_;
    std::deque<SDL_Event> queue_;
    bool pending_ = false;
    bool swallowText_ = false;
    HWND focusTop_ = nullptr;  // the window last given the keyboard
    Clock::time_point lastPresent_{};
    Clock::time_point lastPump_{};
    Clock::time_point lastBell_{};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(std::string* why) {
    auto fe = std::make_unique<DesktopFrontEnd>();
    if (!fe->Start(why)) return nullptr;
    return fe;
}

}  // namespace w32
