// The dialog manager: dialogs made from templates, modal (DialogBoxParamA) and modeless
// (CreateDialogParamA), the default dialog procedure, EndDialog and the dialog item calls.
#include "dialog.h"

#include <algorithm>

#include "accessible_events.h"
#include "dialog_input.h"
#include "dialog_state.h"
#include "dialog_template.h"
#include "frontend/frontend.h"
#include "host/trace.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

// Turns the various handle types into the plain pointer type that the trace values take.
const void* H(const void* h) { return h; }

// Searches in child order and passes over hidden and disabled controls; null when no child
// qualifies.
Window* FirstTabStop(Window* dlg) {
    for (Window* c : dlg->children)
        if ((c->style & WS_TABSTOP) && c->visible && c->enabled) return c;
    return nullptr;
}

// The default dialog procedure (the dialog class "#32770").
LRESULT DialogClassProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE: {
            // Closing is turned into the Cancel command, so the dialog procedure decides what
            // happens. A disabled Cancel button blocks the close; a dialog without one still gets
            // IDCANCEL, with a null control handle.
            Window* cancel = FindChild(w, IDCANCEL);
            if (cancel && !cancel->enabled) return 0;
            DeliverMessage(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(cancel ? cancel->handle : nullptr));
            return 0;
        }
        case DM_GETDEFID:
            return MAKELONG(WORD(DefaultIdOf(w)), DC_HASDEFID);
        case DM_SETDEFID:
            if (DialogState* d = DialogOf(w)) d->defaultId = int(wp);
            WindowChanged(w);
            return TRUE;
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() {
        // The factory gives a dialog of this class its own DialogState, which holds the procedure,
        // the default id, the focus and the result.
        RegisterWindowClass("#32770", ControlKind::Dialog, DialogClassProc,
                            [] { return std::unique_ptr<ClassState>(new DialogState); });
    }
} g_register;

// Finds, loads and parses a dialog resource into `t`. When the bytes are there but do not parse,
// the last error is set here to ERROR_INVALID_DATA; the earlier failures return without touching
// it.
bool LoadTemplate(HINSTANCE inst, LPCSTR name, DialogTemplate& t) {
    HRSRC res = FindResourceA(inst, name, RT_DIALOG);
    if (!res) return false;
    HGLOBAL data = LoadResource(inst, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return false;
    if (!ParseDialogTemplate(bytes, SizeofResource(inst, res), t)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

std::string TemplateName(LPCSTR name) {
    if (!name) return "";
    // A numeric resource id travels in the pointer value itself and must not be read as a string:
    // id 101 becomes "#101" in the trace.
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(uintptr_t(name));
    return name;
}

}  // namespace

// Works in three stages: look up the classes, build the hidden window with its controls, then let
// the procedure initialise it before focus and visibility are settled. Null also comes back when
// the procedure destroys the dialog during WM_INITDIALOG.
Window* CreateDialogWindow(HINSTANCE inst, const DialogTemplate& t, Window* owner, DLGPROC proc, LPARAM init,
                           bool modal) {
    const WindowClass* dialogClass = FindWindowClass(t.className.empty() ? "#32770" : t.className);
    if (!dialogClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Every control's class must exist before anything is made.
    std::vector<const WindowClass*> classes;
    for (const auto& item : t.items) {
        const WindowClass* c = FindWindowClass(item.className);
        if (!c) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Kept parallel to t.items, so classes[i] below belongs to t.items[i].
        classes.push_back(c);
    }
    // Template coordinates are dialog units unless the template says that they are pixels already;
    // both conversions below go through this choice.
    auto px = [&](int du) { return t.inPixels ? du : DialogUnitsToPixelsX(du); };
    auto py = [&](int du) { return t.inPixels ? du : DialogUnitsToPixelsY(du); };
    int clientW = px(t.cx), clientH = py(t.cy);
    // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
    // plain border alone must not count as a caption.
    bool framed = (t.style & WS_CAPTION) == WS_CAPTION;
    // The template gives the client size. A framed dialog grows by a side frame left and right,
    // and by the caption and the bottom frame in height.
    int outerW = clientW + (framed ? 2 * kFrameX : 0), outerH = clientH + (framed ? kCaptionY + kFrameBottom : 0);
    int x = px(t.x), y = py(t.y);
    // With an owner the template position counts from the owner's client area: an x of 10 over a
    // client area that starts at 200 gives 210. Without one it is a screen position.
    if (owner) {
        RECT oc = ClientRectOnScreen(owner);
        x += oc.left;
        y += oc.top;
    }
    // The window is made hidden whatever the template asks, so that it is not shown half built;
    // the original bit in t.style is looked at again at the end.
    DWORD style = t.style & ~WS_VISIBLE;
    Window* dlg = CreateWindowObject(dialogClass, t.caption, style, t.exStyle, RECT{x, y, x + outerW, y + outerH}, nullptr,
                                     owner, 0);
    if (!DialogOf(dlg)) dlg->state = std::make_unique<DialogState>();  // a dialog of a class of its own
    DialogState& d = *DialogOf(dlg);
    d.proc = proc;
    // EndDialog reads this flag: a modal dialog is left for RunModalDialog to destroy, a modeless
    // one is hidden on the spot.
    d.modal = modal;
    dlg->instance = inst;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const auto& item = t.items[i];
        int cx = px(item.x), cy = py(item.y);
        RECT r{cx, cy, cx + px(item.cx), cy + py(item.cy)};
        Window* c = CreateWindowObject(classes[i], item.text, item.style, item.exStyle, r, dlg, nullptr, item.id);
        c->instance = inst;
        // The button type is a number in the low style bits, not a flag, hence the mask. If
        // several buttons claim to be the default, the last one in the template wins.
        if (c->Kind() == ControlKind::Button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) d.defaultId = item.id;
    }
    // The handle outlives the pointer: after a message has been delivered the window may be gone,
    // and GetWindow(h) tells.
    HWND h = dlg->handle;
    TraceEvent("window", {{"hwnd", TraceValue(H(h))},
                          {"kind", TraceValue::Utf8(d.frontKind)},
                          {"caption", TraceValue(dlg->text.c_str())},
                          {"state", TraceValue::Utf8("created")}});
    Window* first = FirstTabStop(dlg);
    // The procedure receives the proposed focus control in wParam and the caller's init value in
    // lParam. A nonzero answer accepts the proposal, zero means that it has dealt with the focus
    // itself.
    LRESULT setFocus = DeliverMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->handle : nullptr), init);
    dlg = GetWindow(h);
    if (!dlg) return nullptr;
    if (setFocus && first && GetWindow(first->handle) && !FocusIn(dlg)) DialogFocus(first);
    // The focus is still empty, so the first tab stop is recorded directly in the state. The
    // search runs again because the procedure may have shown, hidden, enabled or disabled
    // controls; the result can be null.
    if (!FocusIn(dlg)) DialogOf(dlg)->focus = FirstTabStop(dlg);
    if (t.style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    return dlg;
}

// Takes a dialog made by CreateDialogWindow and destroys it before returning, so the caller must
// not use the pointer afterwards.
INT_PTR RunModalDialog(Window* dlg) {
    HWND h = dlg->handle;
    Window* owner = dlg->owner;
    HWND ownerHandle = owner ? owner->handle : nullptr;
    // Remembers whether this call is the one that disables the owner. An owner that was disabled
    // already, say by another modal dialog, stays disabled afterwards.
    bool ownerWasEnabled = owner && owner->enabled;
    if (ownerWasEnabled) EnableWindow(ownerHandle, FALSE);
    // A procedure may call EndDialog in WM_INITDIALOG; the dialog is then neither shown nor run,
    // and its result is picked up below.
    if (IsRunning(dlg)) {
        // A modal dialog is shown even when its template lacks WS_VISIBLE, since the user could
        // not answer it otherwise.
        dlg->visible = true;
        dlg->painted = true;
        BringToTop(dlg);
        NotifyAccessible(dlg, AccessibleChange::Shown);
        TraceEvent("window", {{"hwnd", TraceValue(H(h))},
                              {"kind", TraceValue::Utf8(FrontKindOf(dlg))},
                              {"caption", TraceValue(dlg->text.c_str())},
                              {"state", TraceValue::Utf8("shown")}});
        RunModalLoop(dlg);
    }
    // The loop may have run code that destroyed the window. There is then no stored result, and
    // IDCANCEL stands in for it.
    dlg = GetWindow(h);
    INT_PTR result = DialogOf(dlg) ? DialogOf(dlg)->result : IDCANCEL;
    if (dlg) {
        TraceEvent("window", {{"hwnd", TraceValue(H(h))},
                              {"kind", TraceValue::Utf8(FrontKindOf(dlg))},
                              {"caption", TraceValue(dlg->text.c_str())},
                              {"state", TraceValue::Utf8("ended")},
                              {"result", TraceValue((long long)result)}});
        // The result has to be copied out before this, because the state that holds it belongs to
        // the window.
        DestroyWindowObject(dlg);
    }
    // The owner is looked up again by handle, as it may have been destroyed while the dialog ran.
    if (ownerWasEnabled && GetWindow(ownerHandle)) EnableWindow(ownerHandle, TRUE);
    return result;
}

}  // namespace w32

using namespace w32;

// Answers 0 for a parent that is not a window and -1 when there is no front end, the template does
// not parse or the dialog cannot be made; otherwise the value given to EndDialog.
INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM init) {
    INT_PTR result = -1;
    DialogTemplate t;
    Window* owner = parent ? GetWindow(parent) : nullptr;
    if (parent && !owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        result = 0;
    } else if (ActiveFrontEnd() && tmpl && ParseDialogTemplate(tmpl, 0x10000, t)) {
        if (Window* dlg = CreateDialogWindow(inst, t, owner, proc, init, true)) result = RunModalDialog(dlg);
    }
    W32_TRACE("DialogBoxIndirectParamA", (long long)result, H(inst), H(parent));
    return result;
}

// Follows the same rules for its answer as DialogBoxIndirectParamA, with the template taken from
// the module's resources.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
    INT_PTR result = -1;
    DialogTemplate t;
    Window* owner = parent ? GetWindow(parent) : nullptr;
    std::string traceName = TemplateName(name);
    if (parent && !owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        result = 0;
    } else if (ActiveFrontEnd() && LoadTemplate(inst, name, t)) {
        if (Window* dlg = CreateDialogWindow(inst, t, owner, proc, init, true)) result = RunModalDialog(dlg);
    }
    W32_TRACE("DialogBoxParamA", (long long)result, H(inst), traceName.c_str(), H(parent), (long long)init);
    return result;
}

// Creates a modeless dialog and returns at once: no loop runs and the owner stays enabled. Unlike
// the modal calls it does not ask for an active front end.
HWND WINAPI CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM init) {
    DialogTemplate t;
    Window* owner = parent ? GetWindow(parent) : nullptr;
    Window* dlg = nullptr;
    if ((!parent || owner) && tmpl && ParseDialogTemplate(tmpl, 0x10000, t))
        dlg = CreateDialogWindow(inst, t, owner, proc, init, false);
    HWND h = dlg ? dlg->handle : nullptr;
    W32_TRACE("CreateDialogIndirectParamA", H(h), H(inst), H(parent), (long long)init);
    return h;
}

HWND WINAPI CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM init) {
    DialogTemplate t;
    Window* owner = parent ? GetWindow(parent) : nullptr;
    Window* dlg = nullptr;
    std::string traceName = TemplateName(name);
    if ((!parent || owner) && LoadTemplate(inst, name, t)) dlg = CreateDialogWindow(inst, t, owner, proc, init, false);
    HWND h = dlg ? dlg->handle : nullptr;
    W32_TRACE("CreateDialogParamA", H(h), H(inst), traceName.c_str(), H(parent), (long long)init);
    return h;
}

// Marks the dialog as ended and stores the result, but destroys nothing, so a procedure can go on
// using its window after the call. The modal loop notices the mark when control returns to it.
BOOL WINAPI EndDialog(HWND h, INT_PTR result) {
    Window* w = GetWindow(h);
    DialogState* d = DialogOf(w);
    if (d) {
        d->ended = true;
        d->result = result;
        if (!d->modal && w->visible) ShowWindow(h, SW_HIDE);
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    W32_TRACE("EndDialog", d != nullptr, H(h), (long long)result);
    return d != nullptr;
}

BOOL WINAPI SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
    Window* c = FindChild(GetWindow(dlg), id);
    // A null text is delivered as an empty string, while the trace below keeps the null that the
    // caller passed.
    BOOL ok = c ? BOOL(DeliverMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""))) : FALSE;
    if (!c) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    W32_TRACE("SetDlgItemTextA", ok, H(dlg), id, text);
    return ok;
}

UINT WINAPI GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int max) {
    Window* c = FindChild(GetWindow(dlg), id);
    UINT n = 0;
    // A missing control leaves an empty string in a usable buffer, so the caller does not read old
    // contents. `max` counts the terminating zero, as WM_GETTEXT defines it.
    if (buf && max > 0) {
        if (c) n = UINT(DeliverMessage(c, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buf)));
        else buf[0] = '\0';
    }
    if (!c) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    W32_TRACE("GetDlgItemTextA", n, H(dlg), id, buf && max > 0 ? TraceValue(buf) : TraceValue(nullptr), max);
    return n;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    Window* c = FindChild(GetWindow(dlg), id);
    // A 0 can be the control's own answer as well as the sign of a missing control.
    LRESULT r = c ? DeliverMessage(c, msg, wp, lp) : 0;
    if (!c) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    W32_TRACE("SendDlgItemMessageA", (long long)r, H(dlg), id, msg, (unsigned long long)wp, (long long)lp);
    return r;
}

// Converts the rectangle in place, left and right by the horizontal unit, top and bottom by the
// vertical one.
BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
    Window* w = GetWindow(dlg);
    if (w && r) {
        r->left = DialogUnitsToPixelsX(r->left);
        r->right = DialogUnitsToPixelsX(r->right);
        r->top = DialogUnitsToPixelsY(r->top);
        r->bottom = DialogUnitsToPixelsY(r->bottom);
    }
    W32_TRACE("MapDialogRect", w && r, H(dlg));
    return w && r;
}
