// The Wayland display backend: one xdg-shell toplevel per native window (owned windows name
// their owner's toplevel as parent), pictures in wl_shm buffers, the seat's keyboard read with
// the compositor's xkb keymap and its pointer. Compositors need not draw decorations (GNOME and
// weston draw none), so our pictures carry the classic frame: a press on the caption bar moves
// the window (xdg_toplevel_move), the close box sends the close request. A compositor without a
// seat is refused: its windows could take no input. A connection that fails is never called
// again; the front end ends the run.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "display_backend.h"
#include "wayland_calls.h"

namespace w32 {
namespace {
// The loaded table of library functions. The generated protocol functions reach the library
// through it, so it has to be set before the first object is made; OpenWaylandDisplay does that
// before it connects.
const WaylandCalls* g_wl = nullptr;
}  // namespace
}  // namespace w32

// The generated protocol code calls these by name: they go through the loaded table.
#define wl_proxy_marshal_flags w32::g_wl->wl_proxy_marshal_flags
// These defines must stand before the two generated headers, whose inline functions contain the
// plain names. The same name after the arrow is not expanded again, because a macro is not
// replaced inside its own expansion, so it names the table's member.
#define wl_proxy_add_listener w32::g_wl->wl_proxy_add_listener
#define wl_proxy_destroy w32::g_wl->wl_proxy_destroy
#define wl_proxy_get_version w32::g_wl->wl_proxy_get_version
#define wl_proxy_set_user_data w32::g_wl->wl_proxy_set_user_data
#define wl_proxy_get_user_data w32::g_wl->wl_proxy_get_user_data
#include "lv-core-client.h"
#include "lv-xdg-shell-client.h"

namespace w32 {
namespace {

constexpr uint32_t kButtonLeft = 0x110, kButtonRight = 0x111, kButtonMiddle = 0x112;  // evdev codes
constexpr uint32_t kFormatXrgb8888 = 1;                                               // WL_SHM_FORMAT_XRGB8888
constexpr uint32_t kFormatArgb8888 = 0;                                               // WL_SHM_FORMAT_ARGB8888

// The pointer over our windows: the classic arrow, black with a white inside, its tip the hot spot.
// A compositor shows no pointer of its own over a client's surface.
constexpr const char* kArrow[] = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ", "X....X      ", "X.....X     ",
    "X......X    ", "X.......X   ", "X........X  ", "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ",
    "X.X  X..X   ", "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   "};

using Clock = std::chrono::steady_clock;

// One piece of shared memory the compositor can read, with our mapping of it. MakeBuffer allocates
// it and lists it in buffers_; it lives until the compositor releases it (Released) or the display
// is destroyed, and FreeBuffer is what unmaps and deletes it.
struct Buffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    size_t size = 0;
    bool busy = false;
};

// One native window as its three protocol objects, built on each other: surface, then xdg_surface,
// then toplevel. It goes through two independent steps, configured by the compositor and given a
// picture by the front end; whichever comes second triggers the first Attach.
struct WNative {
    uint32_t id = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    // Set by the first configure event. Until then no buffer may be attached to the surface:
    // xdg-shell makes that a protocol error, which ends the connection.
    bool configured = false;
    bool hasPicture = false;
    PixelImage picture;   // the last picture, attached when the first configure comes
    FrameLayout frame;
    int minW = 0, minH = 0;  // logical size last set as fixed
};

// Turns Wayland's callbacks into a queue of DisplayEvents. The listeners run only while Pull or a
// roundtrip dispatches, on the caller's thread; they update the members and append to events_,
// which Read hands over. Any failing call on the connection sets lost_, after which the public
// methods leave the connection alone. Start must succeed before windows are created.
class WaylandDisplay : public DisplayBackend {
public:
    explicit WaylandDisplay(wl_display* d) : d_(d) {}

    ~WaylandDisplay() override {
        if (lost_) {
            // Nothing goes to a connection that has failed; only our own memory is given back.
            for (Buffer* b : buffers_) FreeBuffer(b);
            return;
        }
        for (auto& kv : windows_) DestroyNative(kv.second);
        windows_.clear();
        for (Buffer* b : buffers_) FreeBuffer(b);
        buffers_.clear();
        if (cursor_) wl_surface_destroy(cursor_);
        if (source_) wl_data_source_destroy(source_);
        if (selection_) wl_data_offer_destroy(selection_);
        if (device_) wl_data_device_destroy(device_);
        if (keyboard_) wl_keyboard_destroy(keyboard_);
        if (pointer_) wl_pointer_destroy(pointer_);
        if (xkbState_) g_wl->xkb_state_unref(xkbState_);
        if (keymap_) g_wl->xkb_keymap_unref(keymap_);
        if (xkb_) g_wl->xkb_context_unref(xkb_);
        // The destroy requests above are only queued; this sends them before the connection is
        // closed.
        g_wl->wl_display_flush(d_);
        g_wl->wl_display_disconnect(d_);
    }

    // Binds the globals and checks that what the backend needs is there. On failure it sets `why`
    // and returns false, leaving the members made so far to the destructor, which tests each one
    // for null.
    bool Start(std::string* why) {
        registry_ = wl_display_get_registry(d_);
        wl_registry_add_listener(registry_, &kRegistry, this);
        // Two roundtrips are needed. The first brings the list of globals, which Global binds; the
        // second brings the first events of the objects just bound, such as the seat's
        // capabilities and the output's mode and scale, which are tested below.
        if (g_wl->wl_display_roundtrip(d_) < 0 || g_wl->wl_display_roundtrip(d_) < 0) {
            *why = "the Wayland compositor does not answer";
            return false;
        }
        if (!compositor_ || !shm_ || !wm_) {
            *why = std::string("the Wayland compositor lacks ") + (!compositor_ ? "wl_compositor" : !shm_ ? "wl_shm" : "xdg_wm_base");
            return false;
        }
        // One of the two devices is enough: the test fails only if neither capability bit is set.
        if (!seat_ || !(capabilities_ & (WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER))) {
            *why = "the Wayland compositor has no seat with a keyboard or a pointer";
            return false;
        }
        // The context must exist before the next roundtrip, because Keymap drops a keymap that
        // arrives while xkb_ is null.
        xkb_ = g_wl->xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkb_) {
            *why = "the keyboard map library cannot start";
            return false;
        }
        if (dataManager_) {
            device_ = wl_data_device_manager_get_data_device(dataManager_, seat_);
            wl_data_device_add_listener(device_, &kDevice, this);
        }
        // The keymap arrives with the keyboard.
        if (g_wl->wl_display_roundtrip(d_) < 0) {
            *why = "the Wayland compositor does not answer";
            return false;
        }
        return true;
    }

    const char* Name() const override { return "wayland"; }
    bool DrawsFrames() const override { return true; }
    // Picks how many picture pixels go to one logical unit. The output's scale is used only if it
    // divides the drawing scale: scale 4 on an output of scale 2 gives 2, while scale 3 on the
    // same output gives 1 and leaves any scaling to the compositor. outputScale_ is at least 1, so
    // the remainder is defined.
    void SetScale(int scale) override {
        scale_ = std::max(1, scale);
        bufferScale_ = scale_ % outputScale_ == 0 ? outputScale_ : 1;
    }

    // Without a current mode from the output, width and height keep the defaults of DisplayScreen.
    DisplayScreen Screen() const override {
        DisplayScreen s;
        if (outputW_ > 0 && outputH_ > 0) s.width = outputW_, s.height = outputH_;
        s.scale = outputScale_;
        return s;
    }

    // Position and size are ignored: the compositor places the window and the first picture gives
    // the size. Returns the new id, or 0 if the connection is lost. Ids count up from 1, so that 0
    // can stand for no window.
    uint32_t Create(const std::string& title, int, int, int, int, uint32_t owner) override {
        if (lost_) return 0;
        WNative n;
        n.id = ++lastId_;
        n.surface = wl_compositor_create_surface(compositor_);
        n.xsurface = xdg_wm_base_get_xdg_surface(wm_, n.surface);
        // Added before the first commit, so that the configure answering it finds a handler. The
        // handlers get `this` and look the window up by its protocol object; they hold no pointer
        // to the local `n`, which is moved into the map below.
        xdg_surface_add_listener(n.xsurface, &kXdgSurface, this);
        n.toplevel = xdg_surface_get_toplevel(n.xsurface);
        xdg_toplevel_add_listener(n.toplevel, &kToplevel, this);
        xdg_toplevel_set_title(n.toplevel, title.c_str());
        xdg_toplevel_set_app_id(n.toplevel, "setup");
        if (owner)
            if (auto o = windows_.find(owner); o != windows_.end()) xdg_toplevel_set_parent(n.toplevel, o->second.toplevel);
        // Tells the compositor that buffers hold bufferScale_ pixels to the logical unit. It is
        // set here once, so a SetScale that changes bufferScale_ has to come before the windows
        // are created.
        if (bufferScale_ > 1) wl_surface_set_buffer_scale(n.surface, int32_t(bufferScale_));
        // The first commit carries no buffer: the compositor answers with the first configure.
        wl_surface_commit(n.surface);
        windows_[n.id] = std::move(n);
        Flush();
        return lastId_;
    }

    void Show(uint32_t) override {}  // a toplevel shows with its first picture

    void Destroy(uint32_t id) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) return;
        if (!lost_) DestroyNative(it->second);
        // Forgetting the focus here keeps later input from being reported for an id that no longer
        // exists.
        if (keyboardWindow_ == id) keyboardWindow_ = 0;
        if (pointerWindow_ == id) pointerWindow_ = 0;
        windows_.erase(it);
        Flush();
    }

    void SetTitle(uint32_t id, const std::string& title) override {
        if (WNative* n = Find(id)) xdg_toplevel_set_title(n->toplevel, title.c_str());
    }

    void Place(uint32_t, int, int, int, int) override {}  // the compositor places; the picture sizes

    // Keeps a copy of the picture and shows it if the window is configured. Before that only the
    // latest picture is kept, and the first configure attaches it. An empty picture or an unknown
    // id is ignored; a null `frame` leaves the previous layout in force.
    void Present(uint32_t id, const PixelImage& p, const FrameLayout* frame) override {
        WNative* n = Find(id);
        if (!n || p.pixels.empty()) return;
        // The caller may pass the stored picture itself to have it shown again; then there is
        // nothing to copy.
        if (&n->picture != &p) n->picture = p;
        if (frame) n->frame = *frame;
        n->hasPicture = true;
        if (n->configured) Attach(*n);
    }

    void Raise(uint32_t, bool) override {}  // the compositor decides what comes forward

    void Bell() override {}  // Wayland has no bell; a beep is never an error

    void Read(std::vector<DisplayEvent>& out) override {
        Pull(0);
        Drain(out);
    }

    // Sleeps until input, `alsoFd` or the timeout, with a negative `ms` meaning no limit. Events
    // already queued end the wait at once, as the socket would give no sign of them.
    void Wait(int ms, int alsoFd) override {
        if (!events_.empty() || lost_) return;
        int timeout = ms;
        // A held key shortens the wait to its next repeat. With 40 ms left, ms = -1 waits 40, ms =
        // 100 waits 40 and ms = 10 waits 10; an overdue repeat counts as 0.
        if (repeatKey_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(repeatNext_ - Clock::now()).count();
            left = std::max<long long>(left, 0);
            timeout = ms < 0 ? int(left) : int(std::min<long long>(left, ms));
        }
        Pull(timeout, alsoFd);
    }

    bool Lost() const override { return lost_; }

    // The clipboard is the seat's selection: what we copy is offered to every program as UTF-8
    // text, and a paste reads what the selection's owner writes into a pipe. Without a data
    // device (or before any input gave us a serial) copies stay within the installer.
    void PutClipboard(const std::string& utf8) override {
        // Kept before the test below, so that a copy can be pasted within the program even when no
        // selection can be set.
        clip_ = utf8;
        if (lost_ || !device_ || !dataManager_ || !inputSerial_) return;
        if (cursor_) wl_surface_destroy(cursor_);
        if (source_) wl_data_source_destroy(source_);
        source_ = wl_data_device_manager_create_data_source(dataManager_);
        wl_data_source_add_listener(source_, &kSource, this);
        for (const char* mime : kTextTypes) wl_data_source_offer(source_, mime);
        // The compositor wants the serial of a recent input event as proof that the user asked for
        // the copy; that is why a copy before any input stays in clip_.
        wl_data_device_set_selection(device_, source_, inputSerial_);
        Flush();
    }

    std::string GetClipboard() override {
        // While source_ is set the selection is our own text, so clip_ is the answer. Asking
        // through the pipe could not work: the send handler that would write the text runs from
        // dispatch on this same thread, which would be waiting in the loop below.
        if (lost_ || source_ || !selection_ || selectionType_.empty()) return clip_;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return clip_;
        // The library duplicates the descriptor when it queues the request, so ours can be closed
        // right away. It has to be: while we held a writing end, read would never report the end
        // of the text.
        wl_data_offer_receive(selection_, selectionType_.c_str(), fds[1]);
        ::close(fds[1]);
        // The loop below polls only the pipe, so the request must leave now or the owner would
        // never hear of it.
        Flush();
        // The owner writes and closes its end; one that takes longer than a second leaves the paste
        // empty rather than the dialog hanging.
        std::string text;
        // One deadline covers the whole transfer, so an owner that sends a few bytes at a time
        // cannot stretch it. Running out of time throws away the part already read.
        auto deadline = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fds[0], POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
                text.clear();
                break;
            }
            char buf[4096];
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            // Zero is the normal end: the owner has closed its end, and what was collected is
            // returned.
            if (n <= 0) break;
            text.append(buf, size_t(n));
            // Stops once more than 1 MiB has come; unlike a timeout, this keeps the text read so
            // far.
            if (text.size() > (1u << 20)) break;
        }
        ::close(fds[0]);
        return text;
    }

private:
    // The lookup for the public calls and the pointer handlers. It also returns null once the
    // connection is lost, which turns those calls into no-ops without a test of their own.
    WNative* Find(uint32_t id) {
        if (lost_) return nullptr;
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : &it->second;
    }
    WNative* BySurface(wl_surface* s) {
        for (auto& kv : windows_)
            if (kv.second.surface == s) return &kv.second;
        return nullptr;
    }
    WNative* ByXdg(xdg_surface* s) {
        for (auto& kv : windows_)
            if (kv.second.xsurface == s) return &kv.second;
        return nullptr;
    }
    WNative* ByToplevel(xdg_toplevel* t) {
        for (auto& kv : windows_)
            if (kv.second.toplevel == t) return &kv.second;
        return nullptr;
    }

    // Only sets the flag. It may be called in the middle of a dispatch or a public call, so
    // nothing is freed here; that is left to the destructor.
    void Fail() { lost_ = true; }

    // EAGAIN means the socket is full, not broken: the rest stays queued in the library and goes
    // out with a later flush.
    void Flush() {
        if (lost_) return;
        if (g_wl->wl_display_flush(d_) < 0 && errno != EAGAIN) Fail();
    }

    // Sends what is queued, reads what has come (waiting up to `ms`), and dispatches it.
    void Pull(int ms, int alsoFd = -1) {
        if (lost_) return;
        // The library's order for reading: dispatch what is queued, announce the read with
        // prepare_read, flush, poll, then either read_events or cancel_read. prepare_read refuses
        // while events are still queued, hence the loop. After it succeeds each path must end in
        // one of the two calls, or the library goes on counting this thread as a reader.
        if (g_wl->wl_display_dispatch_pending(d_) < 0) return Fail();
        while (g_wl->wl_display_prepare_read(d_) != 0)
            if (g_wl->wl_display_dispatch_pending(d_) < 0) return Fail();
        // The dispatching above may have produced events for the front end; then this only looks
        // at the socket without sleeping.
        if (!events_.empty()) ms = 0;
        if (g_wl->wl_display_flush(d_) < 0 && errno != EAGAIN) {
            g_wl->wl_display_cancel_read(d_);
            return Fail();
        }
        // `alsoFd` only ends the sleep. Nothing is read from it here, so its owner has to empty
        // it, or the next poll returns at once.
        pollfd p[2] = {{g_wl->wl_display_get_fd(d_), POLLIN, 0}, {alsoFd, POLLIN, 0}};
        int r = ::poll(p, alsoFd >= 0 ? 2 : 1, ms);
        if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (g_wl->wl_display_read_events(d_) < 0) return Fail();
        } else {
            g_wl->wl_display_cancel_read(d_);
        }
        if (g_wl->wl_display_dispatch_pending(d_) < 0) return Fail();
        // Comes after the dispatch, so that a key release that has just arrived stops the repeat
        // before another one is made.
        Repeat();
    }

    void Drain(std::vector<DisplayEvent>& out) {
        out.insert(out.end(), events_.begin(), events_.end());
        events_.clear();
    }

    // The compositor sends each key once: held keys repeat on our side, at its rate.
    void Repeat() {
        if (!repeatKey_ || repeatRate_ <= 0) return;
        auto now = Clock::now();
        int guard = 0;
        // Makes up the repeats that are due, at most 8 in a call. At 25 a second the interval is
        // 40 ms: 100 ms after the due time, three are made (at 0, 40 and 80). After a stall of a
        // second 8 are made, and the line after the loop drops the rest by counting anew from now.
        while (now >= repeatNext_ && guard++ < 8) {
            KeyEvents(repeatKey_, repeatTime_);
            // The interval is at least 1 ms: for a rate above 1000 the division gives 0, and the
            // due time would not advance.
            repeatNext_ += std::chrono::milliseconds(std::max(1, 1000 / repeatRate_));
        }
        if (now >= repeatNext_) repeatNext_ = now + std::chrono::milliseconds(std::max(1, 1000 / repeatRate_));
    }

    void DestroyNative(WNative& n) {
        // Unmapped first: the compositor then hands the keyboard on at once (weston otherwise
        // waits for its closing animation, and keys typed meanwhile reach no window).
        if (n.surface && n.configured) {
            wl_surface_attach(n.surface, nullptr, 0, 0);
            wl_surface_commit(n.surface);
        }
        // xdg-shell demands this order: the toplevel goes before its xdg_surface, and that before
        // the wl_surface. The pointers are cleared afterwards, so a second call does nothing.
        if (n.toplevel) xdg_toplevel_destroy(n.toplevel);
        if (n.xsurface) xdg_surface_destroy(n.xsurface);
        if (n.surface) wl_surface_destroy(n.surface);
        n.toplevel = nullptr, n.xsurface = nullptr, n.surface = nullptr;
    }

    // Releases the memory and the Buffer itself, but not its entry in buffers_, which is the
    // caller's to remove. On a lost connection the protocol object is left alone.
    void FreeBuffer(Buffer* b) {
        if (b->buffer && !lost_) wl_buffer_destroy(b->buffer);
        if (b->memory) ::munmap(b->memory, b->size);
        delete b;
    }

    // A buffer of shared memory holding the picture.
    Buffer* MakeBuffer(const PixelImage& p, uint32_t format = kFormatXrgb8888) {
        // Four bytes a pixel with no padding between rows: a picture of 300 by 200 has a stride of
        // 1200 and a size of 240000 bytes. The copy below relies on `pixels` being packed the same
        // way.
        size_t stride = size_t(p.width) * 4, size = stride * size_t(p.height);
        // An anonymous file in memory, shared with the compositor by passing its descriptor. It
        // starts with length 0, so it must be given its size before it is mapped.
        int fd = ::memfd_create("lv-window", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        if (::ftruncate(fd, off_t(size)) != 0) {
            ::close(fd);
            return nullptr;
        }
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        // XRGB8888 (ARGB8888) in memory order is the renderer's 0x00RRGGBB words (with alpha) on a
        // little-endian machine.
        std::memcpy(memory, p.pixels.data(), size);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(size));
        Buffer* b = new Buffer;
        b->buffer = wl_shm_pool_create_buffer(pool, 0, p.width, p.height, int32_t(stride), format);
        // The pool and the descriptor are needed only to create the buffer. The compositor keeps
        // the memory for as long as the buffer exists, and our own mapping outlives the closed
        // descriptor.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        b->memory = memory;
        b->size = size;
        b->busy = true;
        wl_buffer_add_listener(b->buffer, &kBuffer, this);
        buffers_.push_back(b);
        return b;
    }

    // Shows the stored picture. Each call makes a fresh buffer instead of drawing into the last
    // one, which the compositor may still be reading; the old one is freed when its release event
    // comes. If no buffer can be made, the window keeps what it shows.
    void Attach(WNative& n) {
        const PixelImage& p = n.picture;
        Buffer* b = MakeBuffer(p);
        if (!b) return;
        // Surface requests take logical units: a picture of 600 by 400 pixels with bufferScale_ 2
        // is a window of 300 by 200.
        int lw = p.width / bufferScale_, lh = p.height / bufferScale_;
        if (lw != n.minW || lh != n.minH) {
            // Our windows have one size: the compositor offers no resizing.
            xdg_toplevel_set_min_size(n.toplevel, lw, lh);
            // Equal minimum and maximum make the size fixed. Both limits and the geometry are
            // pending state that takes effect with the commit below, together with the new
            // picture.
            xdg_toplevel_set_max_size(n.toplevel, lw, lh);
            xdg_surface_set_window_geometry(n.xsurface, 0, 0, lw, lh);
            n.minW = lw, n.minH = lh;
        }
        wl_surface_attach(n.surface, b->buffer, 0, 0);
        wl_surface_damage(n.surface, 0, 0, lw, lh);
        wl_surface_commit(n.surface);
        Flush();
    }

    // The compositor is done with a buffer, a window's or the arrow's, so its memory can go.
    // Erasing invalidates the iterator, hence the return at once.
    void Released(wl_buffer* buffer) {
        for (auto it = buffers_.begin(); it != buffers_.end(); ++it)
            if ((*it)->buffer == buffer) {
                FreeBuffer(*it);
                buffers_.erase(it);
                return;
            }
    }

    // --- input ---

    void Modifiers(DisplayEvent& e) const {
        if (!xkbState_) return;
        // The call returns 1 for active, 0 for inactive and -1 if the keymap has no such modifier;
        // the comparison makes the error count as not pressed.
        e.shift = g_wl->xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
        e.ctrl = g_wl->xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
        e.alt = g_wl->xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    }

    // One press gives up to two events: Key with the keysym, then Text if it also types something.
    // The A key gives both; Return yields the control character 0x0D and so only Key. Without a
    // keymap nothing is reported. Repeat calls this too, so a repeated key follows the modifiers
    // held at that moment.
    void KeyEvents(uint32_t key, uint32_t time) {
        if (!xkbState_) return;
        DisplayEvent e;
        e.window = 0;  // the keyboard is on one of our windows; the modal one takes it
        e.timeMs = time;
        Modifiers(e);
        // The two numberings differ by 8: the A key is 30 in evdev and 38 in xkb.
        xkb_keycode_t code = key + 8;  // evdev codes to xkb's
        e.kind = DisplayEvent::Key;
        e.keysym = g_wl->xkb_state_key_get_one_sym(xkbState_, code);
        if (e.keysym) events_.push_back(e);
        char text[sizeof e.text] = {};
        int n = g_wl->xkb_state_key_get_utf8(xkbState_, code, text, sizeof text);
        // The library returns the length the text needs, even if it was cut to fit, so a length
        // that does not fit is dropped rather than sent broken. Bytes from 0x80 up start a UTF-8
        // sequence and pass, which is why the comparison is unsigned. The copy takes the closing
        // zero along.
        if (n > 0 && n < int(sizeof text) && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) {
            DisplayEvent t = e;
            t.kind = DisplayEvent::Text;
            std::memcpy(t.text, text, size_t(n) + 1);
            events_.push_back(t);
        }
    }

    void Key(uint32_t time, uint32_t key, uint32_t state) {
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
            // Only the release of the repeating key ends the repeat: with A held and then B,
            // letting go of A leaves B repeating.
            if (key == repeatKey_) repeatKey_ = 0;
            return;
        }
        KeyEvents(key, time);
        // The last key pressed takes over the repeat. One that does not repeat by the keymap, such
        // as Shift, stops it, as does a rate of 0 from the compositor.
        if (keymap_ && repeatRate_ > 0 && g_wl->xkb_keymap_key_repeats(keymap_, key + 8)) {
            repeatKey_ = key;
            repeatTime_ = time;
            repeatNext_ = Clock::now() + std::chrono::milliseconds(repeatDelay_);
        } else {
            repeatKey_ = 0;
        }
    }

    // The descriptor belongs to us once the event is delivered, so every path closes it; the
    // mapping stays valid after that.
    void Keymap(uint32_t format, int fd, uint32_t size) {
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkb_) {
            ::close(fd);
            return;
        }
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return;
        xkb_keymap* keymap = g_wl->xkb_keymap_new_from_string(xkb_, static_cast<const char*>(map),
                                                              XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ::munmap(map, size);
        if (!keymap) return;
        // The new keymap and state are both complete before the old pair is let go. If either
        // cannot be made, the keyboard goes on working with the previous map.
        xkb_state* state = g_wl->xkb_state_new(keymap);
        if (!state) {
            g_wl->xkb_keymap_unref(keymap);
            return;
        }
        if (xkbState_) g_wl->xkb_state_unref(xkbState_);
        if (keymap_) g_wl->xkb_keymap_unref(keymap_);
        keymap_ = keymap, xkbState_ = state;
    }

    // The pointer over a window: its frame's parts act here, the client area is the front end's.
    void PointerButton(uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
        WNative* n = Find(pointerWindow_);
        if (!n) return;
        // The compositor reports positions in logical units, while FrameLayout is compared in
        // picture pixels: 150.5 at bufferScale_ 2 is pixel 301. Rounding down keeps positions left
        // of or above the origin negative instead of pulling them to 0.
        int x = int(std::floor(pointerX_ * bufferScale_)), y = int(std::floor(pointerY_ * bufferScale_));
        const FrameLayout& f = n->frame;
        bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
        if (button == kButtonLeft) leftHeld_ = pressed;
        bool inClose = f.closeRight > f.closeLeft && x >= f.closeLeft && x < f.closeRight && y >= f.closeTop && y < f.closeBottom;
        // A press on the frame acts only while no press in the client area is being held, so a
        // drag out of the client area is not taken for one on the caption. The close box is tested
        // before the caption, since it may lie within the caption's rows.
        if (button == kButtonLeft && pressed && !held_) {
            if (inClose) {
                closePressed_ = n->id;
                return;
            }
            if (y >= f.captionTop && y < f.captionBottom && f.captionBottom > f.captionTop) {
                // Hands the drag to the compositor, which wants the serial of the press that
                // started it. The press itself is not reported to the front end.
                xdg_toplevel_move(n->toplevel, seat_, serial);
                Flush();
                return;
            }
        }
        if (button == kButtonLeft && !pressed && closePressed_) {
            uint32_t was = closePressed_;
            closePressed_ = 0;
            // As with a classic button, the close request goes out only if the release is still on
            // the close box of the same window. Any other release just forgets the press, and in
            // neither case does the front end see a ButtonUp.
            if (inClose && was == n->id) {
                DisplayEvent e;
                e.kind = DisplayEvent::Close;
                e.window = n->id;
                events_.push_back(e);
            }
            return;
        }
        DisplayEvent e;
        e.kind = pressed ? DisplayEvent::ButtonDown : DisplayEvent::ButtonUp;
        e.window = n->id;
        e.button = button == kButtonLeft ? 1 : button == kButtonMiddle ? 2 : button == kButtonRight ? 3 : 0;
        if (!e.button) return;
        // Relative to the client area, so a position over the frame to the left or above comes out
        // negative.
        e.x = x - f.clientX, e.y = y - f.clientY;
        e.timeMs = time;
        Modifiers(e);
        if (button == kButtonLeft) held_ = pressed;
        events_.push_back(e);
    }

    void PointerMotion(double x, double y) {
        pointerX_ = x, pointerY_ = y;
        WNative* n = Find(pointerWindow_);
        if (!n || !held_) return;
        DisplayEvent e;
        e.kind = DisplayEvent::Motion;
        e.window = n->id;
        e.leftHeld = leftHeld_;
        e.x = int(std::floor(x * bufferScale_)) - n->frame.clientX;
        e.y = int(std::floor(y * bufferScale_)) - n->frame.clientY;
        events_.push_back(e);
    }

    void PointerAxis(uint32_t time, uint32_t axis, double value) {
        if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
        WNative* n = Find(pointerWindow_);
        if (!n) return;
        // Ten units a notch, as compositors report a wheel; positive is towards the user.
        axisSum_ += value;
        // Small steps, as a touchpad sends them, add up until they make a notch, and the remainder
        // is kept. A value of 15 gives one notch and leaves 5; the next 15 makes 20 and gives two.
        // Division truncates towards zero, so both directions behave alike.
        int notches = int(axisSum_ / 10.0);
        if (!notches) return;
        axisSum_ -= notches * 10.0;
        DisplayEvent e;
        e.kind = DisplayEvent::Wheel;
        e.window = n->id;
        // The sign is turned round: the event counts notches away from the user as positive.
        e.notches = -notches;
        e.timeMs = time;
        e.x = int(std::floor(pointerX_ * bufferScale_)) - n->frame.clientX;
        e.y = int(std::floor(pointerY_ * bufferScale_)) - n->frame.clientY;
        events_.push_back(e);
    }

    void SetArrow(wl_pointer* p, uint32_t serial) {
        if (!cursor_) {
            // Each cell of the drawing becomes k by k pixels: with k = 2 the image is 24 by 38
            // pixels, shown as 12 by 19 logical units because the surface gets the same scale.
            int rows = int(sizeof kArrow / sizeof kArrow[0]), cols = 12, k = bufferScale_;
            PixelImage arrow;
            arrow.width = cols * k, arrow.height = rows * k;
            arrow.pixels.assign(size_t(arrow.width) * size_t(arrow.height), 0);  // transparent
            for (int y = 0; y < arrow.height; ++y)
                for (int x = 0; x < arrow.width; ++x) {
                    char c = kArrow[y / k][x / k];
                    if (c != ' ') arrow.pixels[size_t(y) * size_t(arrow.width) + size_t(x)] = c == 'X' ? 0xFF000000 : 0xFFFFFFFF;
                }
            Buffer* b = MakeBuffer(arrow, kFormatArgb8888);
            if (!b) return;
            cursor_ = wl_compositor_create_surface(compositor_);
            if (k > 1) wl_surface_set_buffer_scale(cursor_, k);
            wl_surface_attach(cursor_, b->buffer, 0, 0);
            wl_surface_damage(cursor_, 0, 0, cols, rows);
            wl_surface_commit(cursor_);
        }
        // Sent for each enter event with that event's serial, because the pointer's image is
        // undefined after entering until the client sets it. The hot spot 0, 0 is the arrow's tip.
        wl_pointer_set_cursor(p, serial, cursor_, 0, 0);
    }

    // --- listeners ---

    static WaylandDisplay* Self(void* data) { return static_cast<WaylandDisplay*>(data); }

    void Global(wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
        // Binds at most the version this code is written for, and less if the compositor offers
        // less. The cap matters: a newer version could send events for which the listener tables
        // have no entry.
        auto bind = [&](const wl_interface* i, uint32_t want) {
            return wl_registry_bind(r, name, i, std::min(version, want));
        };
        if (!std::strcmp(iface, "wl_compositor")) {
            compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (!std::strcmp(iface, "wl_shm")) {
            shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (!std::strcmp(iface, "xdg_wm_base")) {
            wm_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
            xdg_wm_base_add_listener(wm_, &kWmBase, this);
        } else if (!std::strcmp(iface, "wl_seat") && !seat_) {
            seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(seat_, &kSeat, this);
        } else if (!std::strcmp(iface, "wl_data_device_manager") && !dataManager_) {
            dataManager_ = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
        } else if (!std::strcmp(iface, "wl_output") && !output_) {
            output_ = static_cast<wl_output*>(bind(&wl_output_interface, 2));
            wl_output_add_listener(output_, &kOutput, this);
        }
    }

    // Runs each time the seat's capabilities change. The null tests keep a repeated event from
    // creating a second keyboard or pointer, and with it doubled input.
    void Capabilities(uint32_t caps) {
        capabilities_ = caps;
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
            keyboard_ = wl_seat_get_keyboard(seat_);
            wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
        }
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
            pointer_ = wl_seat_get_pointer(seat_);
            wl_pointer_add_listener(pointer_, &kPointer, this);
        }
    }

    wl_display* d_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_output* output_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    uint32_t capabilities_ = 0;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    int outputW_ = 0, outputH_ = 0, outputScale_ = 1;
    int scale_ = 1, bufferScale_ = 1;
    std::map<uint32_t, WNative> windows_;
    std::vector<Buffer*> buffers_;
    std::vector<DisplayEvent> events_;
    uint32_t lastId_ = 0;
    uint32_t keyboardWindow_ = 0, pointerWindow_ = 0, closePressed_ = 0;
    double pointerX_ = 0, pointerY_ = 0, axisSum_ = 0;
    bool held_ = false, leftHeld_ = false;
    uint32_t repeatKey_ = 0, repeatTime_ = 0;
    int repeatRate_ = 0, repeatDelay_ = 600;
    Clock::time_point repeatNext_{};
    std::string clip_;
    wl_data_device_manager* dataManager_ = nullptr;
    wl_data_device* device_ = nullptr;
    wl_data_source* source_ = nullptr;   // our selection while we own it
    wl_data_offer* selection_ = nullptr;  // another program's selection
    std::string selectionType_;           // the text type it offers, empty if none
    // The types of each offer, each written as a newline, the type and a newline. The newlines let
    // a search match whole types only: looking for text/plain does not hit
    // text/plain;charset=utf-8.
    std::map<wl_data_offer*, std::string> offerTypes_;
    uint32_t inputSerial_ = 0;            // the last input event's, for setting the selection
    wl_surface* cursor_ = nullptr;        // the arrow, made when the pointer first comes
    bool lost_ = false;

    static const wl_registry_listener kRegistry;
    static const xdg_wm_base_listener kWmBase;
    static const wl_seat_listener kSeat;
    static const wl_output_listener kOutput;
    static const xdg_surface_listener kXdgSurface;
    static const xdg_toplevel_listener kToplevel;
    // In order of preference: Selection takes the first of these that an offer contains. Our own
    // copies are offered under all of them.
    static constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

    // Takes over the new selection's offer; null means that there is none. The previous offer is
    // ours to destroy, along with its list of types. The types of the new one are already
    // collected, since the compositor announces an offer and its types before naming it as the
    // selection.
    void Selection(wl_data_offer* offer) {
        if (selection_ && selection_ != offer) {
            wl_data_offer_destroy(selection_);
            offerTypes_.erase(selection_);
        }
        selection_ = offer;
        selectionType_.clear();
        if (offer) {
            std::string best;
            for (const char* t : kTextTypes)
                if (best.empty() && offerTypes_[offer].find(std::string("\n") + t + "\n") != std::string::npos) best = t;
            selectionType_ = best;
        }
    }

    static const wl_data_offer_listener kOffer;
    static const wl_data_device_listener kDevice;
    static const wl_data_source_listener kSource;
    static const wl_buffer_listener kBuffer;
    static const wl_keyboard_listener kKeyboard;
    static const wl_pointer_listener kPointer;

};

// The listeners, defined once the class is complete (their handlers call its members).
const wl_registry_listener WaylandDisplay::kRegistry = {
    [](void* d, wl_registry* r, uint32_t name, const char* iface, uint32_t v) { Self(d)->Global(r, name, iface, v); },
    [](void*, wl_registry*, uint32_t) {}};

// The compositor checks with a ping whether the client still lives; without the pong it may treat
// the windows as hung.
const xdg_wm_base_listener WaylandDisplay::kWmBase = {
    [](void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }};

const wl_seat_listener WaylandDisplay::kSeat = {
    [](void* d, wl_seat*, uint32_t caps) { Self(d)->Capabilities(caps); }, [](void*, wl_seat*, const char*) {}};

// Only the current mode counts, as an output may list others. The scale is kept within 1 to 8, so
// that the divisions and the remainder by it are defined.
const wl_output_listener WaylandDisplay::kOutput = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    [](void* d, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
        if (flags & WL_OUTPUT_MODE_CURRENT) Self(d)->outputW_ = w, Self(d)->outputH_ = h;
    },
    [](void*, wl_output*) {},
    [](void* d, wl_output*, int32_t s) { Self(d)->outputScale_ = std::clamp(int(s), 1, 8); },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {}};

const xdg_surface_listener WaylandDisplay::kXdgSurface = {[](void* d, xdg_surface* s, uint32_t serial) {
    // The acknowledgement must come before the commit that answers the configure, which is the one
    // Attach makes below. Later configures are only acknowledged, as the picture stays the same.
    xdg_surface_ack_configure(s, serial);
    if (WNative* n = Self(d)->ByXdg(s)) {
        bool first = !n->configured;
        n->configured = true;
        if (first && n->hasPicture) Self(d)->Attach(*n);
    }
}};

// The size the compositor suggests is ignored, since the picture sets it. A close asked for by the
// compositor, from a task bar for instance, becomes the same Close event as our own close box.
const xdg_toplevel_listener WaylandDisplay::kToplevel = {
    [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    [](void* d, xdg_toplevel* t) {
        if (WNative* n = Self(d)->ByToplevel(t)) {
            DisplayEvent e;
            e.kind = DisplayEvent::Close;
            e.window = n->id;
            Self(d)->events_.push_back(e);
        }
    },
    [](void*, xdg_toplevel*, int32_t, int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {}};

const wl_data_offer_listener WaylandDisplay::kOffer = {
    [](void* d, wl_data_offer* o, const char* mime) { Self(d)->offerTypes_[o] += std::string("\n") + mime + "\n"; },
    [](void*, wl_data_offer*, uint32_t) {},
    [](void*, wl_data_offer*, uint32_t) {}};

// The offer's listener is added as soon as the offer is announced, because its types follow right
// behind. Drag and drop events are ignored.
const wl_data_device_listener WaylandDisplay::kDevice = {
    [](void* d, wl_data_device*, wl_data_offer* o) { wl_data_offer_add_listener(o, &kOffer, d); },
    [](void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {},
    [](void*, wl_data_device*) {},
    [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_data_device*) {},
    [](void* d, wl_data_device*, wl_data_offer* o) { Self(d)->Selection(o); }};

const wl_data_source_listener WaylandDisplay::kSource = {
    [](void*, wl_data_source*, const char*) {},
    [](void* d, wl_data_source*, const char*, int32_t fd) {
        // Another program pastes what we copied: it gets the text and the end of the pipe.
        const std::string& text = Self(d)->clip_;
        // A pipe may take less than was asked for, so the loop goes on from where the last write
        // ended. An error ends it, and the reader then gets the part written so far.
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
    },
    [](void* d, wl_data_source* s) {
        // Another program's copy took the selection.
        wl_data_source_destroy(s);
        if (Self(d)->source_ == s) Self(d)->source_ = nullptr;
    },
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*) {},
    [](void*, wl_data_source*, uint32_t) {}};

const wl_buffer_listener WaylandDisplay::kBuffer = {[](void* d, wl_buffer* b) { Self(d)->Released(b); }};

const wl_keyboard_listener WaylandDisplay::kKeyboard = {
    [](void* d, wl_keyboard*, uint32_t format, int fd, uint32_t size) { Self(d)->Keymap(format, fd, size); },
    [](void* d, wl_keyboard*, uint32_t serial, wl_surface* s, wl_array*) {
        Self(d)->inputSerial_ = serial;
        WNative* n = Self(d)->BySurface(s);
        // A surface that is not one of our windows gives 0, no window.
        Self(d)->keyboardWindow_ = n ? n->id : 0;
    },
    [](void* d, wl_keyboard*, uint32_t, wl_surface*) {
        Self(d)->keyboardWindow_ = 0;
        // The release of a key still held will go to another window, so without this the key would
        // repeat without end.
        Self(d)->repeatKey_ = 0;
    },
    [](void* d, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key, uint32_t state) {
        Self(d)->inputSerial_ = serial;
        Self(d)->Key(time, key, state);
    },
    [](void* d, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
        // The compositor tracks the modifiers and sends the result; the state is set from it
        // rather than worked out from single keys. The group picks the keyboard layout.
        if (Self(d)->xkbState_) g_wl->xkb_state_update_mask(Self(d)->xkbState_, depressed, latched, locked, 0, 0, group);
    },
    [](void* d, wl_keyboard*, int32_t rate, int32_t delay) {
        // A rate of 0 means no repeat; Key and Repeat both test for it before they divide by it.
        Self(d)->repeatRate_ = rate;
        Self(d)->repeatDelay_ = std::max(0, int(delay));
    }};

const wl_pointer_listener WaylandDisplay::kPointer = {
    [](void* d, wl_pointer* p, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y) {
        Self(d)->SetArrow(p, serial);
        WNative* n = Self(d)->BySurface(s);
        Self(d)->pointerWindow_ = n ? n->id : 0;
        // The position is taken here as well, since a click may follow without any motion in
        // between.
        Self(d)->pointerX_ = wl_fixed_to_double(x), Self(d)->pointerY_ = wl_fixed_to_double(y);
    },
    [](void* d, wl_pointer*, uint32_t, wl_surface*) { Self(d)->pointerWindow_ = 0; },
    [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        Self(d)->PointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* d, wl_pointer*, uint32_t serial, uint32_t time, uint32_t button, uint32_t state) {
        Self(d)->inputSerial_ = serial;
        Self(d)->PointerButton(serial, time, button, state);
    },
    [](void* d, wl_pointer*, uint32_t time, uint32_t axis, wl_fixed_t value) {
        Self(d)->PointerAxis(time, axis, wl_fixed_to_double(value));
    },
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, uint32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {},
    [](void*, wl_pointer*, uint32_t, int32_t) {}};

}  // namespace

// Returns the started display, or null with the reason in `why`, so that the caller can turn to
// something else. The environment is checked first, which avoids loading the libraries where there
// is no Wayland session.
std::unique_ptr<DisplayBackend> OpenWaylandDisplay(std::string* why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        *why = "WAYLAND_DISPLAY is not set";
        return nullptr;
    }
    std::string loadWhy;
    const WaylandCalls* calls = LoadWaylandCalls(&loadWhy);
    if (!calls) {
        *why = loadWhy;
        return nullptr;
    }
    // Has to happen before the display object is started: its first request already goes through
    // the macros that use this pointer.
    g_wl = calls;
    wl_display* d = calls->wl_display_connect(nullptr);
    if (!d) {
        *why = std::string("the Wayland display ") + name + " cannot be opened";
        return nullptr;
    }
    auto b = std::make_unique<WaylandDisplay>(d);
    // On failure the object is destroyed with the connection it owns, while `why` keeps the text
    // that Start put there.
    if (!b->Start(why)) {
        b.reset();
        return nullptr;
    }
    return b;
}

}  // namespace w32
