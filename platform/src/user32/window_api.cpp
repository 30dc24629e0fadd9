// The window calls of the Win32 subset: showing, placing, texts, focus and messages.
#include <algorithm>
#include <cstring>

#include "accessible_events.h"
#include "dialog_state.h"
#include "frontend/cells.h"
#include "frontend/frontend.h"
#include "host/trace.h"
#include "window.h"

using namespace w32;

namespace {
const void* H(HWND h) { return static_cast<const void*>(h); }

// Looks a handle up for a call that needs a real window: an unknown or destroyed handle sets the
// last error and gives null, which callers must still test before use.
Window* Checked(HWND h) {
    Window* w = GetWindow(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Follows parents only, not owners: an owned dialog is its own top.
Window* TopOf(Window* w) {
    while (w && w->parent) w = w->parent;
    return w;
}

// Reads the visible flag as it stands, so callers change the flag first.
void TraceShown(Window* w) {
    TraceEvent("window", {{"hwnd", TraceValue(H(w->handle))},
                          {"kind", TraceValue::Utf8(FrontKindOf(w))},
                          {"caption", TraceValue(w->text.c_str())},
                          {"state", TraceValue::Utf8(w->visible ? "shown" : "hidden")}});
}
}  // namespace

namespace w32 {
// Does nothing for a top-level window or for the control that already has the focus, so no
// messages are repeated.
void MoveFocus(Window* control) {
    if (!control || !control->parent) return;
    DialogState* dlg = DialogOf(control->parent);
    if (!dlg || dlg->focus == control) return;
    Window* old = dlg->focus;
    // Recorded before either message goes out, so a handler that asks for the focus already gets
    // the new control. Each message carries the handle of the other control, or 0 when nothing had
    // the focus.
    dlg->focus = control;
    if (old) DeliverMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(control->handle), 0);
    DeliverMessage(control, WM_SETFOCUS, old ? reinterpret_cast<WPARAM>(old->handle) : 0, 0);
    WindowChanged(control);
}
}  // namespace w32

// Uses the plain lookup, because an unknown handle is an answer here and sets no error.
BOOL WINAPI IsWindow(HWND h) {
    BOOL ok = GetWindow(h) != nullptr;
    W32_TRACE("IsWindow", ok, H(h));
    return ok;
}

// Returns whether the window's own flag was set before the call; hidden parents do not count.
BOOL WINAPI ShowWindow(HWND h, int cmd) {
    Window* w = Checked(h);
    BOOL was = w && w->visible;
    if (w) {
        bool show = cmd != SW_HIDE;
        // Asking for the state the window already has changes nothing, not even its place in the Z
        // order.
        if (show != w->visible) {
            w->visible = show;
            if (!w->parent) {
                if (show) BringToTop(w);
                TraceShown(w);
                NotifyAccessible(w, AccessibleChange::Shown);
            }
            // Hiding redraws at once to uncover what lies beneath. Showing redraws only under a
            // top window that has been painted before; the first paint is left to UpdateWindow.
            if (!show || TopOf(w)->painted) {
                if (FrontEnd* fe = ExistingFrontEnd()) fe->Redraw();
            }
        }
    }
    W32_TRACE("ShowWindow", was, H(h), cmd);
    return was;
}

// Acts on the whole top-level window, even when given a child. Setting painted is what lets later
// calls of WindowChanged redraw; a hidden top window is neither marked nor painted.
BOOL WINAPI UpdateWindow(HWND h) {
    Window* w = Checked(h);
    if (w) {
        Window* top = TopOf(w);
        if (IsShowing(top)) {
            top->painted = true;
            NotifyAccessible(top, AccessibleChange::Shown);
            if (FrontEnd* fe = ActiveFrontEnd()) fe->PaintNow();
        }
    }
    W32_TRACE("UpdateWindow", w != nullptr, H(h));
    return w != nullptr;
}

BOOL WINAPI DestroyWindow(HWND h) {
    Window* w = Checked(h);
    // Worked out now because the window and its dialog state are gone after DestroyWindowObject.
    bool wasModeless = w && !w->parent && !(DialogOf(w) && DialogOf(w)->modal);
    if (w) {
        // The front end hears of the closing while the window still exists, and only for a
        // top-level window that was really on screen.
        if (!w->parent && IsShowing(w) && w->painted)
            if (FrontEnd* fe = ExistingFrontEnd()) fe->WindowClosing(w);
        // Traced before the destruction, since kind and caption are read from the window. After
        // it, w may only be compared with null.
        TraceEvent("window", {{"hwnd", TraceValue(H(h))},
                              {"kind", TraceValue::Utf8(FrontKindOf(w))},
                              {"caption", TraceValue(w->text.c_str())},
                              {"state", TraceValue::Utf8("destroyed")}});
        DestroyWindowObject(w);
        // Whatever was typed at a window that takes no input is dropped with it.
        if (wasModeless)
            if (FrontEnd* fe = ExistingFrontEnd()) fe->FlushTypeahead();
    }
    W32_TRACE("DestroyWindow", w != nullptr, H(h));
    return w != nullptr;
}

// Searches direct children in creation order, so the first of several with the same id wins. A
// missing id gives null without setting the last error; only a bad dialog handle sets it.
HWND WINAPI GetDlgItem(HWND dlg, int id) {
    Window* c = FindChild(Checked(dlg), id);
    HWND r = c ? c->handle : nullptr;
    W32_TRACE("GetDlgItem", H(r), H(dlg), id);
    return r;
}

// A top-level window reports 0, whatever id it was created with.
int WINAPI GetDlgCtrlID(HWND h) {
    Window* w = Checked(h);
    int id = w && w->parent ? w->id : 0;
    W32_TRACE("GetDlgCtrlID", id, H(h));
    return id;
}

// A child gives its parent, a top-level window its owner, or null when it has neither.
HWND WINAPI GetParent(HWND h) {
    Window* w = Checked(h);
    HWND r = w ? (w->parent ? w->parent->handle : (w->owner ? w->owner->handle : nullptr)) : nullptr;
    W32_TRACE("GetParent", H(r), H(h));
    return r;
}

// Goes through WM_SETTEXT rather than setting the text directly, so that a dialog or class
// procedure can act on it. A null text is delivered as an empty one.
BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text) {
    Window* w = Checked(h);
    BOOL ok = w ? BOOL(DeliverMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""))) : FALSE;
    W32_TRACE("SetWindowTextA", ok, H(h), text);
    return ok;
}

// max counts the terminating null: by the default handling, "Browse" with max 5 puts "Brow" in the
// buffer and returns 4.
int WINAPI GetWindowTextA(HWND h, LPSTR buf, int max) {
    Window* w = Checked(h);
    int n = 0;
    if (w && buf && max > 0) n = int(DeliverMessage(w, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buf)));
    // The buffer is read only when something was copied, as it may be null or still unfilled.
    W32_TRACE("GetWindowTextA", n, H(h), n ? TraceValue(buf) : TraceValue(""), max);
    return n;
}

LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Checked(h);
    LRESULT r = w ? DeliverMessage(w, msg, wp, lp) : 0;
    W32_TRACE("SendMessageA", (long long)r, H(h), msg, (unsigned long long)wp, (long long)lp);
    return r;
}

// Enters the default handling directly, past the dialog and class procedures, so a procedure can
// pass on a message without receiving that same message again.
LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = GetWindow(h);
    return w ? DefaultWindowProc(w, msg, wp, lp) : 0;
}

int WINAPI GetSystemMetrics(int index) {
    int r = 0;
    if (index == SM_CXSCREEN) r = ScreenWidthPixels();
    else if (index == SM_CYSCREEN) r = ScreenHeightPixels();
    W32_TRACE("GetSystemMetrics", r, index);
    return r;
}

BOOL WINAPI GetWindowRect(HWND h, LPRECT out) {
    Window* w = Checked(h);
    if (w && out) {
        *out = w->rect;
        // A child's rectangle is relative to its parent's client area. With a captioned parent at
        // (100, 50), the client area starts at (105, 63), so a child at (10, 20) is reported at
        // (115, 83).
        if (w->parent) {
            RECT p = ClientRectOnScreen(w->parent);
            out->left += p.left;
            out->right += p.left;
            out->top += p.top;
            out->bottom += p.top;
        }
    }
    BOOL ok = w && out;
    W32_TRACE("GetWindowRect", ok, H(h), ok ? TraceValue::Raw("[" + std::to_string(out->left) + ", " + std::to_string(out->top) + ", " +
                                                  std::to_string(out->right) + ", " + std::to_string(out->bottom) + "]")
                                            : TraceValue(nullptr));
    return ok;
}

BOOL WINAPI GetClientRect(HWND h, LPRECT out) {
    Window* w = Checked(h);
    if (w && out) {
        // Shifted so that the corner is (0, 0). A captioned window of 200 by 100 pixels yields 190
        // by 74, as the frame takes 5 on each side and 13 at top and bottom.
        RECT c = ClientRectOnScreen(w);
        *out = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    }
    W32_TRACE("GetClientRect", w && out, H(h));
    return w && out;
}

// For a child, x and y are in the parent's client coordinates, as its rectangle is stored.
BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Checked(h);
    if (w) {
        if (!(flags & SWP_NOMOVE)) {
            // The size is taken before the rectangle is replaced, so a move alone keeps it.
            int width = w->Width(), height = w->Height();
            w->rect = RECT{x, y, x + width, y + height};
        }
        int oldWidth = w->Width(), oldHeight = w->Height();
        if (!(flags & SWP_NOSIZE)) {
            w->rect.right = w->rect.left + std::max(cx, 0);
            w->rect.bottom = w->rect.top + std::max(cy, 0);
        }
        // Only HWND_TOP changes the order; other values of after leave the window where it is.
        if (!w->parent && !(flags & SWP_NOZORDER) && after == HWND_TOP) BringToTop(w);
        if (flags & SWP_SHOWWINDOW) w->visible = true;
        // Tested last, so hiding wins when both flags are given.
        if (flags & SWP_HIDEWINDOW) w->visible = false;
        TraceEvent("window", {{"hwnd", TraceValue(H(h))},
                              {"kind", TraceValue::Utf8(FrontKindOf(w))},
                              {"caption", TraceValue(w->text.c_str())},
                              {"state", TraceValue::Utf8("moved")},
                              {"x", TraceValue(int(w->rect.left))},
                              {"y", TraceValue(int(w->rect.top))}});
        // A control that keeps something in view (a field's caret, the tree's selection) hears of its new size.
        if (w->Width() != oldWidth || w->Height() != oldHeight)
            DeliverMessage(w, WM_SIZE, 0, MAKELPARAM(WORD(w->Width()), WORD(w->Height())));
        // Looked up again because the handling of WM_SIZE may have destroyed the window.
        if ((w = GetWindow(h))) WindowChanged(w);
    }
    W32_TRACE("SetWindowPos", w != nullptr, H(h), H(after), x, y, cx, cy, flags);
    return w != nullptr;
}

// The result is the earlier state: nonzero when the window was disabled before the call. WM_ENABLE
// is sent only on a real change.
BOOL WINAPI EnableWindow(HWND h, BOOL enable) {
    Window* w = Checked(h);
    BOOL wasDisabled = w && !w->enabled;
    if (w && w->enabled != bool(enable)) {
        w->enabled = enable != FALSE;
        DeliverMessage(w, WM_ENABLE, WPARAM(enable), 0);
        WindowChanged(w);
    }
    W32_TRACE("EnableWindow", wasDisabled, H(h), enable);
    return wasDisabled;
}

// Needs all parents visible too, unlike the result of ShowWindow.
BOOL WINAPI IsWindowVisible(HWND h) {
    Window* w = GetWindow(h);
    BOOL r = w && IsShowing(w);
    W32_TRACE("IsWindowVisible", r, H(h));
    return r;
}

// Looks at the window's own flag only, so a control in a disabled dialog can still report enabled.
BOOL WINAPI IsWindowEnabled(HWND h) {
    Window* w = GetWindow(h);
    BOOL r = w && w->enabled;
    W32_TRACE("IsWindowEnabled", r, H(h));
    return r;
}

HWND WINAPI SetFocus(HWND h) {
    Window* w = Checked(h);
    HWND old = nullptr;
    if (w && w->parent) {
        // Read before MoveFocus overwrites it. A top-level window takes no focus here, and the
        // result is null.
        old = FocusIn(w->parent) ? FocusIn(w->parent)->handle : nullptr;
        MoveFocus(w);
    }
    W32_TRACE("SetFocus", H(old), H(h));
    return old;
}

HWND WINAPI GetFocus(void) {
    HWND r = nullptr;
    auto tops = TopLevelWindows();
    // The focus of the topmost shown window, or of the topmost one when none is shown.
    Window* active = tops.empty() ? nullptr : tops.back();
    // The list runs bottom first, so the search goes backwards. Each dialog remembers its own
    // focus, and the window chosen here decides whose is reported.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if ((*it)->visible) {
            active = *it;
            break;
        }
    if (Window* f = FocusIn(active)) r = f->handle;
    W32_TRACE("GetFocus", H(r));
    return r;
}
