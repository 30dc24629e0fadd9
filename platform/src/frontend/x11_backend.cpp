// The X11 display backend: one X window per native window, pictures sent with XPutImage, keys
// read through the input method (UTF-8 text) or XLookupString, close requests and liveness pings
// through WM_PROTOCOLS, the bell through XBell, the clipboard as the CLIPBOARD selection. Xlib is
// reached only through the table of x11_calls.h. A connection that breaks is never called again:
// Xlib's I/O error handler reports the loss, which ends the run.
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "display_backend.h"
#include "x11_calls.h"

namespace w32 {
namespace {

// The dialog face, the colour a window shows before its first picture.
constexpr unsigned long kFace = 0xD4D0C8;

class X11Display;
X11Display* g_open = nullptr;  // the connection Xlib's I/O error handler belongs to

int IgnoreProtocolError(Display*, XErrorEvent*) {
    // A request about a window that the server or a window manager has just destroyed fails
    // without anything being wrong; Xlib's own handler would end the process.
    return 0;
}

int OnConnectionLost(Display*);
void CarryOnAfterLoss(Display*, void*);

struct XNative {
    ::Window xid = 0;
    XIC ic = nullptr;
    int width = 0, height = 0;
    bool mapped = false;
    bool shown = false;      // mapped by us (it may be minimised since)
    bool reparented = false;  // a window manager put it into a frame of its own
    int rootX = 0, rootY = 0;  // where its client area was last seen on the screen
};

class X11Display : public DisplayBackend {
public:
    X11Display(const X11Calls& x, Display* d) : x_(x), d_(d) {}

    ~X11Display() override {
        if (g_open == this) g_open = nullptr;
        if (lost_) return;  // a dead connection is never touched again, not even to close it
        for (auto& kv : windows_) DestroyNative(kv.second);
        windows_.clear();
        if (gc_) x_.XFreeGC(d_, gc_);
        if (im_) x_.XCloseIM(im_);
        x_.XCloseDisplay(d_);
    }

    bool Start(std::string* why) {
        screen_ = x_.XDefaultScreen(d_);
        root_ = x_.XRootWindow(d_, screen_);
        visual_ = x_.XDefaultVisual(d_, screen_);
        depth_ = x_.XDefaultDepth(d_, screen_);
        if (depth_ != 24 && depth_ != 32) {
            *why = "the X display's default depth is " + std::to_string(depth_) + " bits, not 24";
            return false;
        }
        if (!visual_ || visual_->red_mask != 0xFF0000 || visual_->green_mask != 0xFF00 || visual_->blue_mask != 0xFF) {
            *why = "the X display's default visual is not 8-bit RGB";
            return false;
        }
        g_open = this;
        x_.XSetErrorHandler(IgnoreProtocolError);
        x_.XSetIOErrorHandler(OnConnectionLost);
        if (x_.XSetIOErrorExitHandler) {
            x_.XSetIOErrorExitHandler(d_, CarryOnAfterLoss, nullptr);
            reportsLater_ = true;
        }
        for (auto& a : atoms_) a.second = 0;
        protocols_ = Intern("WM_PROTOCOLS");
        deleteWindow_ = Intern("WM_DELETE_WINDOW");
        ping_ = Intern("_NET_WM_PING");
        utf8_ = Intern("UTF8_STRING");
        clipboard_ = Intern("CLIPBOARD");
        targets_ = Intern("TARGETS");
        transfer_ = Intern("LV_CLIPBOARD");
        gc_ = x_.XCreateGC(d_, root_, 0, nullptr);
        // The input method turns key presses into text (dead keys, compose); without one keys
        // are read as they come.
        const char* locale = std::setlocale(LC_CTYPE, nullptr);
        (void)locale;
        im_ = x_.XOpenIM(d_, nullptr, nullptr, nullptr);
        return true;
    }

    void MarkLost() { lost_ = true; }
    // Xlib returns from the call that found the connection gone, and the front end ends the run
    // at its next look at the display; else the run ends inside that call.
    bool ReportsLater() const { return reportsLater_; }

    const char* Name() const override { return "x11"; }

    DisplayScreen Screen() const override {
        DisplayScreen s;
        s.width = x_.XDisplayWidth(d_, screen_);
        s.height = x_.XDisplayHeight(d_, screen_);
        if (const char* xft = x_.XGetDefault(d_, "Xft", "dpi")) s.dpi = float(std::atof(xft));
        int mm = x_.XDisplayWidthMM(d_, screen_);
        if (!(s.dpi > 0) && mm > 0) s.dpi = float(s.width) * 25.4f / float(mm);
        return s;
    }

    uint32_t Create(const std::string& title, int x, int y, int width, int height, uint32_t owner) override {
        if (lost_) return 0;
        XSetWindowAttributes a{};
        a.background_pixel = kFace;
        a.border_pixel = 0;
        a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                       StructureNotifyMask | FocusChangeMask;
        XNative n;
        n.width = width, n.height = height;
        n.rootX = x, n.rootY = y;
        n.xid = x_.XCreateWindow(d_, root_, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &a);
        if (!n.xid) return 0;
        Hints(n.xid, x, y, width, height);
        ::Atom protocols[2] = {deleteWindow_, ping_};
        x_.XSetWMProtocols(d_, n.xid, protocols, 2);
        long pid = long(::getpid());
        x_.XChangeProperty(d_, n.xid, Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(&pid), 1);
        char name[] = "setup", cls[] = "Setup";
        XClassHint ch{name, cls};
        x_.XSetClassHint(d_, n.xid, &ch);
        if (owner)
            if (auto o = windows_.find(owner); o != windows_.end()) {
                x_.XSetTransientForHint(d_, n.xid, o->second.xid);
                ::Atom dialog = Intern("_NET_WM_WINDOW_TYPE_DIALOG");
                x_.XChangeProperty(d_, n.xid, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                                   reinterpret_cast<unsigned char*>(&dialog), 1);
            }
        if (im_)
            n.ic = x_.XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, n.xid,
                                XNFocusWindow, n.xid, static_cast<char*>(nullptr));
        uint32_t id = ++lastId_;
        windows_[id] = n;
        SetTitle(id, title);
        return id;
    }

    void MarkModal(uint32_t id) override {
        XNative* n = Find(id);
        if (!n) return;
        // Read by the window manager when the window is mapped: it keeps the dialog above its
        // owner and treats it as the one that takes the owner's activation.
        ::Atom dialog = Intern("_NET_WM_WINDOW_TYPE_DIALOG"), modal = Intern("_NET_WM_STATE_MODAL");
        x_.XChangeProperty(d_, n->xid, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(&dialog), 1);
        x_.XChangeProperty(d_, n->xid, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(&modal), 1);
    }

    void MarkFixedDialog(uint32_t id) override {
        XNative* n = Find(id);
        if (!n) return;
        // The Motif hints: the functions offered are move and close only (no resize, minimise or
        // maximise); the decorations are left to the window manager.
        struct {
            unsigned long flags, functions, decorations;
            long inputMode;
            unsigned long status;
        } motif{1 /* functions */, 4 /* move */ | 32 /* close */, 0, 0, 0};
        ::Atom a = Intern("_MOTIF_WM_HINTS");
        x_.XChangeProperty(d_, n->xid, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
        ::Atom allowed[2] = {Intern("_NET_WM_ACTION_MOVE"), Intern("_NET_WM_ACTION_CLOSE")};
        x_.XChangeProperty(d_, n->xid, Intern("_NET_WM_ALLOWED_ACTIONS"), XA_ATOM, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(allowed), 2);
    }

    void SetIcon(uint32_t id, const IconPixels& icon) override {
        XNative* n = Find(id);
        if (!n || icon.width <= 0 || icon.height <= 0) return;
        // Width, height, then the pixels as ARGB, each in a CARDINAL (a long on the client side).
        std::vector<long> data;
        data.reserve(2 + icon.argb.size());
        data.push_back(icon.width);
        data.push_back(icon.height);
        for (uint32_t p : icon.argb) data.push_back(long(p));
        x_.XChangeProperty(d_, n->xid, Intern("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                           reinterpret_cast<unsigned char*>(data.data()), int(data.size()));
    }

    void Show(uint32_t id) override {
        if (XNative* n = Find(id)) {
            n->shown = true;
            x_.XMapRaised(d_, n->xid);
        }
    }

    void Destroy(uint32_t id) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) return;
        if (!lost_) DestroyNative(it->second);
        if (focusWanted_ == id) focusWanted_ = 0;
        windows_.erase(it);
        if (!lost_) x_.XFlush(d_);
    }

    void SetTitle(uint32_t id, const std::string& title) override {
        XNative* n = Find(id);
        if (!n) return;
        // WM_NAME in the form every reader takes (Latin-1 where it fits), _NET_WM_NAME in UTF-8.
        char* list[1] = {const_cast<char*>(title.c_str())};
        XTextProperty tp{};
        if (x_.Xutf8TextListToTextProperty(d_, list, 1, XStdICCTextStyle, &tp) >= Success && tp.value) {
            x_.XSetWMName(d_, n->xid, &tp);
            x_.XFree(tp.value);
        }
        x_.XChangeProperty(d_, n->xid, Intern("_NET_WM_NAME"), utf8_, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    }

    void Place(uint32_t id, int x, int y, int width, int height) override {
        XNative* n = Find(id);
        if (!n) return;
        n->width = width, n->height = height;
        n->rootX = x, n->rootY = y;
        Hints(n->xid, x, y, width, height);
        x_.XMoveResizeWindow(d_, n->xid, x, y, unsigned(width), unsigned(height));
    }

    void Present(uint32_t id, const PixelImage& p, const FrameLayout* f) override {
        PresentPart(id, p, f, 0, 0, p.width, p.height);
    }

    void PresentPart(uint32_t id, const PixelImage& p, const FrameLayout*, int px, int py, int pw, int ph) override {
        XNative* n = Find(id);
        if (!n || p.pixels.empty() || pw <= 0 || ph <= 0) return;
        // The renderer's 0x00RRGGBB words are the 24-bit visual's pixels as they stand.
        char* data = reinterpret_cast<char*>(const_cast<uint32_t*>(p.pixels.data()));
        XImage* img = x_.XCreateImage(d_, visual_, unsigned(depth_), ZPixmap, 0, data, unsigned(p.width),
                                      unsigned(p.height), 32, p.width * 4);
        if (!img) return;
        x_.XPutImage(d_, n->xid, gc_, img, px, py, px, py, unsigned(pw), unsigned(ph));
        img->data = nullptr;  // the picture stays ours
        XDestroyImage(img);
        x_.XFlush(d_);
    }

    void Raise(uint32_t id, bool focus) override {
        XNative* n = Find(id);
        if (!n) return;
        // A minimised window is restored by mapping it again.
        if (n->shown && !n->mapped) x_.XMapRaised(d_, n->xid);
        x_.XRaiseWindow(d_, n->xid);
        if (focus) {
            focusWanted_ = id;
            // Only a viewable window takes the focus; one being mapped takes it when it is.
            if (n->mapped) x_.XSetInputFocus(d_, n->xid, RevertToParent, CurrentTime);
            // A window manager is asked to activate it as well (raise its frame, restore it, mark
            // it active); without one nobody listens.
            XEvent m{};
            m.xclient.type = ClientMessage;
            m.xclient.window = n->xid;
            m.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
            m.xclient.format = 32;
            m.xclient.data.l[0] = 1;  // from an application
            m.xclient.data.l[1] = CurrentTime;
            x_.XSendEvent(d_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &m);
        }
        x_.XFlush(d_);
    }

    void Bell() override {
        if (lost_) return;
        x_.XBell(d_, 0);
        x_.XFlush(d_);
    }

    void Read(std::vector<DisplayEvent>& out) override {
        if (lost_) return;
        // XPending sends what is buffered and reads what has come, without waiting.
        while (!lost_ && x_.XPending(d_) > 0) {
            XEvent ev;
            x_.XNextEvent(d_, &ev);
            if (x_.XFilterEvent(&ev, 0)) continue;  // taken by the input method
            Take(ev, out);
        }
    }

    void Wait(int ms, int alsoFd) override {
        if (lost_) return;
        // Events that Xlib has already read off the connection would never wake a poll: they are
        // looked for first, reading whatever has arrived, so input never waits out the timeout.
        if (x_.XEventsQueued(d_, QueuedAfterReading) > 0) return;
        pollfd p[2] = {{x_.XConnectionNumber(d_), POLLIN, 0}, {alsoFd, POLLIN, 0}};
        ::poll(p, alsoFd >= 0 ? 2 : 1, ms);
    }

    bool Lost() const override { return lost_; }

    void PutClipboard(const std::string& utf8) override {
        if (lost_ || windows_.empty()) return;
        clip_ = utf8;
        ::Window owner = windows_.begin()->second.xid;
        x_.XSetSelectionOwner(d_, clipboard_, owner, CurrentTime);
        ownClip_ = x_.XGetSelectionOwner(d_, clipboard_) == owner;
        x_.XFlush(d_);
    }

    std::string GetClipboard() override {
        if (lost_ || windows_.empty()) return std::string();
        if (ownClip_) return clip_;
        ::Window me = windows_.begin()->second.xid;
        if (x_.XGetSelectionOwner(d_, clipboard_) == 0) return std::string();
        x_.XDeleteProperty(d_, me, transfer_);
        x_.XConvertSelection(d_, clipboard_, utf8_, transfer_, me, CurrentTime);
        x_.XFlush(d_);
        // The owner answers with SelectionNotify; a second is plenty, and an owner that does not
        // answer leaves the paste empty instead of hanging the dialog.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        XEvent ev;
        for (;;) {
            if (x_.XCheckTypedWindowEvent(d_, me, SelectionNotify, &ev)) break;
            if (lost_ || std::chrono::steady_clock::now() >= deadline) return std::string();
            Wait(50, -1);
            x_.XEventsQueued(d_, QueuedAfterReading);
        }
        if (ev.xselection.property == 0) return std::string();
        ::Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (x_.XGetWindowProperty(d_, me, transfer_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) x_.XFree(data);
        return text;
    }

private:
    ::Atom Intern(const char* name) {
        auto it = atoms_.find(name);
        if (it != atoms_.end() && it->second) return it->second;
        ::Atom a = x_.XInternAtom(d_, name, False);
        atoms_[name] = a;
        return a;
    }

    XNative* Find(uint32_t id) {
        if (lost_) return nullptr;
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : &it->second;
    }

    uint32_t IdOf(::Window xid) const {
        for (const auto& kv : windows_)
            if (kv.second.xid == xid) return kv.first;
        return 0;
    }

    void DestroyNative(XNative& n) {
        if (n.ic) x_.XDestroyIC(n.ic);
        n.ic = nullptr;
        x_.XDestroyWindow(d_, n.xid);
    }

    // A fixed-size window whose client area goes where asked, also under a window manager that
    // puts a frame around it (static gravity).
    void Hints(::Window w, int x, int y, int width, int height) {
        XSizeHints h{};
        h.flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
        h.x = x, h.y = y;
        h.min_width = h.max_width = width;
        h.min_height = h.max_height = height;
        h.win_gravity = StaticGravity;
        x_.XSetWMNormalHints(d_, w, &h);
    }

    static void Modifiers(unsigned state, DisplayEvent& e) {
        e.shift = state & ShiftMask;
        e.ctrl = state & ControlMask;
        e.alt = state & Mod1Mask;
    }

    void Take(XEvent& ev, std::vector<DisplayEvent>& out) {
        uint32_t id = IdOf(ev.xany.window);
        DisplayEvent e;
        e.window = id;
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count != 0 || !id) return;
                e.kind = DisplayEvent::Repaint;
                out.push_back(e);
                return;
            case MapNotify:
                if (!id) return;
                windows_[id].mapped = true;
                if (focusWanted_ == id) x_.XSetInputFocus(d_, windows_[id].xid, RevertToParent, CurrentTime);
                e.kind = DisplayEvent::Repaint;
                out.push_back(e);
                return;
            case UnmapNotify:
                if (id) windows_[id].mapped = false;
                return;
            case FocusIn:
                if (!id) return;
                if (windows_[id].ic) x_.XSetICFocus(windows_[id].ic);
                // Focus moving inside the window or following the pointer is not an activation.
                if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) return;
                e.kind = DisplayEvent::Activated;
                out.push_back(e);
                return;
            case ReparentNotify:
                if (id) windows_[id].reparented = ev.xreparent.parent != root_;
                return;
            case ConfigureNotify: {
                if (!id) return;
                XNative& n = windows_[id];
                // Where the client area is on the screen: the event says so when the window
                // manager sent it or the window sits on the root; a frame's own moves come only
                // as a change of our place in the frame, so the server is asked.
                int rx = ev.xconfigure.x, ry = ev.xconfigure.y;
                if (!ev.xconfigure.send_event && n.reparented) {
                    ::Window child = 0;
                    if (!x_.XTranslateCoordinates(d_, n.xid, root_, 0, 0, &rx, &ry, &child)) return;
                }
                if (rx == n.rootX && ry == n.rootY) return;
                n.rootX = rx, n.rootY = ry;
                e.kind = DisplayEvent::Moved;
                e.x = rx, e.y = ry;
                out.push_back(e);
                return;
            }
            case ClientMessage:
                if (ev.xclient.message_type != protocols_) return;
                if (::Atom(ev.xclient.data.l[0]) == ping_) {
                    // The window manager asks whether we are alive: the answer goes back to the root.
                    XEvent reply = ev;
                    reply.xclient.window = root_;
                    x_.XSendEvent(d_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
                    return;
                }
                if (::Atom(ev.xclient.data.l[0]) != deleteWindow_ || !id) return;
                e.kind = DisplayEvent::Close;
                out.push_back(e);
                return;
            case KeyPress: {
                Modifiers(ev.xkey.state, e);
                e.timeMs = uint32_t(ev.xkey.time);
                KeySym sym = 0;
                char buf[sizeof e.text] = {};
                int len = 0;
                XNative* n = id ? &windows_[id] : nullptr;
                if (n && n->ic) {
                    Status status = 0;
                    len = x_.Xutf8LookupString(n->ic, &ev.xkey, buf, int(sizeof buf) - 1, &sym, &status);
                    if (status != XLookupChars && status != XLookupBoth) len = 0;
                    if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
                } else {
                    char latin[8] = {};
                    int n8 = x_.XLookupString(&ev.xkey, latin, int(sizeof latin), &sym, nullptr);
                    for (int i = 0; i < n8 && len + 2 < int(sizeof buf); ++i) {
                        unsigned char c = static_cast<unsigned char>(latin[i]);
                        if (c < 0x80) buf[len++] = char(c);
                        else buf[len++] = char(0xC0 | (c >> 6)), buf[len++] = char(0x80 | (c & 0x3F));
                    }
                }
                if (sym) {
                    e.kind = DisplayEvent::Key;
                    e.keysym = uint32_t(sym);
                    out.push_back(e);
                }
                if (len > 0 && static_cast<unsigned char>(buf[0]) >= 0x20 && buf[0] != 0x7F) {
                    DisplayEvent t = e;
                    t.kind = DisplayEvent::Text;
                    std::memcpy(t.text, buf, size_t(len));
                    t.text[len] = 0;
                    out.push_back(t);
                }
                return;
            }
            case ButtonPress:
            case ButtonRelease: {
                if (!id) return;
                Modifiers(ev.xbutton.state, e);
                e.x = ev.xbutton.x, e.y = ev.xbutton.y;
                e.timeMs = uint32_t(ev.xbutton.time);
                unsigned b = ev.xbutton.button;
                if (b == 4 || b == 5) {
                    if (ev.type == ButtonRelease) return;
                    e.kind = DisplayEvent::Wheel;
                    e.notches = b == 4 ? 1 : -1;
                } else {
                    e.kind = ev.type == ButtonPress ? DisplayEvent::ButtonDown : DisplayEvent::ButtonUp;
                    e.button = int(b);
                }
                out.push_back(e);
                return;
            }
            case MotionNotify:
                if (!id) return;
                e.kind = DisplayEvent::Motion;
                e.x = ev.xmotion.x, e.y = ev.xmotion.y;
                e.leftHeld = ev.xmotion.state & Button1Mask;
                out.push_back(e);
                return;
            case SelectionRequest: AnswerSelection(ev.xselectionrequest); return;
            case SelectionClear:
                if (ev.xselectionclear.selection == clipboard_) ownClip_ = false;
                return;
            default: return;
        }
    }

    // Another program pastes what we copied.
    void AnswerSelection(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = 0;
        ::Atom property = r.property ? r.property : r.target;
        if (r.selection == clipboard_ && ownClip_) {
            if (r.target == targets_) {
                ::Atom offered[3] = {targets_, utf8_, XA_STRING};
                x_.XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                   reinterpret_cast<unsigned char*>(offered), 3);
                reply.xselection.property = property;
            } else if (r.target == utf8_ || r.target == XA_STRING) {
                x_.XChangeProperty(d_, r.requestor, property, r.target, 8, PropModeReplace,
                                   reinterpret_cast<const unsigned char*>(clip_.data()), int(clip_.size()));
                reply.xselection.property = property;
            }
        }
        x_.XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
        x_.XFlush(d_);
    }

    const X11Calls& x_;
    Display* d_;
    int screen_ = 0, depth_ = 24;
    ::Window root_ = 0;
    Visual* visual_ = nullptr;
    GC gc_ = nullptr;
    XIM im_ = nullptr;
    std::map<std::string, ::Atom> atoms_;
    ::Atom protocols_ = 0, deleteWindow_ = 0, ping_ = 0, utf8_ = 0, clipboard_ = 0, targets_ = 0, transfer_ = 0;
    std::map<uint32_t, XNative> windows_;
    uint32_t lastId_ = 0;
    uint32_t focusWanted_ = 0;
    std::string clip_;
    bool ownClip_ = false;
    bool lost_ = false;
    bool reportsLater_ = false;
};

// The connection is marked so that nothing calls into it again. With an exit handler of ours,
// Xlib then returns from the call that found it gone (the call may be deep inside a platform
// call, holding what the orderly end of the run must take), and the front end ends the run at
// its next look at the display. An older Xlib ends the process when this returns, so the front
// end is told here.
int OnConnectionLost(Display*) {
    if (g_open) g_open->MarkLost();
    if (!g_open || !g_open->ReportsLater()) ReportDisplayLost("x11");
    return 0;
}

void CarryOnAfterLoss(Display*, void*) {}

}  // namespace

std::unique_ptr<DisplayBackend> OpenX11Display(std::string* why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        *why = "DISPLAY is not set";
        return nullptr;
    }
    std::string loadWhy;
    const X11Calls* x = LoadX11Calls(&loadWhy);
    if (!x) {
        *why = loadWhy;
        return nullptr;
    }
    Display* d = x->XOpenDisplay(name);
    if (!d) {
        *why = std::string("the X display ") + name + " cannot be opened";
        return nullptr;
    }
    auto b = std::make_unique<X11Display>(*x, d);
    if (!b->Start(why)) {
        b.reset();
        return nullptr;
    }
    return b;
}

}  // namespace w32
