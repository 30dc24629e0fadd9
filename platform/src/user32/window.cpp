// The table of windows, the window classes and synchronous message delivery.
#include "window.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>

#include "accessible_events.h"
#include "dialog_state.h"
#include "frontend/frontend.h"
#include "host/machine.h"
#include "host/trace.h"

namespace w32 {

AccessibleHook g_accessibleHook = nullptr;

namespace {

// The machine's windows: a test that moves to another machine starts with none.
struct WindowTable {
    std::map<uintptr_t, std::unique_ptr<Window>> byHandle;
    std::vector<Window*> zOrder;  // top-level windows, bottom first
    uintptr_t nextHandle = 0x10010;
    ~WindowTable();
};

WindowTable& Table() { return Machine::Get().Context().Slot<WindowTable>(); }

// Registered classes live as long as the process: the setup program closes its machine before
// statics go, but a process that does not (a test) destroys the machine's windows after function
// statics, and their WM_DESTROY still goes through the class procedures. A deque,
// so that a class registered later never moves those that windows point to.
std::deque<WindowClass>& Classes() {
    static auto* classes = new std::deque<WindowClass>;
    return *classes;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

}  // namespace

bool HasFrame(const Window* w) { return w && !w->parent && (w->style & WS_CAPTION) == WS_CAPTION; }

RECT ClientRectOnScreen(const Window* w) {
    RECT r = w->rect;
    if (w->parent) {
        RECT p = ClientRectOnScreen(w->parent);
        r.left += p.left;
        r.right += p.left;
        r.top += p.top;
        r.bottom += p.top;
    }
    if (HasFrame(w)) {
        r.left += kFrameX;
        r.right -= kFrameX;
        r.top += kCaptionY;
        r.bottom -= kFrameBottom;
    }
    return r;
}

void RegisterWindowClass(const char* name, ControlKind kind, ClassProc proc, MakeClassState makeState) {
    for (auto& c : Classes())
        if (SameName(c.name, name)) return;
    Classes().push_back({name, kind, proc, makeState});
}

const WindowClass* FindWindowClass(const std::string& name) {
    for (auto& c : Classes())
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

const char* ClassNameForAtom(WORD atom) {
    switch (atom) {
        case 0x0080: return "Button";
        case 0x0081: return "Edit";
        case 0x0082: return "Static";
        case 0x0083: return "ListBox";
        case 0x0084: return "ScrollBar";
        case 0x0085: return "ComboBox";
        default: return "";
    }
}

Window* GetWindow(HWND h) {
    auto& t = Table().byHandle;
    auto it = t.find(reinterpret_cast<uintptr_t>(h));
    return it == t.end() ? nullptr : it->second.get();
}

Window* CreateWindowObject(const WindowClass* cls, const std::string& text, DWORD style, DWORD exStyle, RECT rect,
                           Window* parent, Window* owner, int id) {
    auto& t = Table();
    auto w = std::make_unique<Window>();
    Window* raw = w.get();
    raw->handle = reinterpret_cast<HWND>(t.nextHandle);
    t.nextHandle += 4;
    raw->cls = cls;
    raw->text = text;
    raw->style = style;
    raw->exStyle = exStyle;
    raw->rect = rect;
    raw->parent = parent;
    raw->owner = owner;
    raw->id = id;
    raw->enabled = !(style & WS_DISABLED);
    if (cls && cls->makeState) raw->state = cls->makeState();
    t.byHandle[reinterpret_cast<uintptr_t>(raw->handle)] = std::move(w);
    if (parent) {
        parent->children.push_back(raw);
        raw->visible = (style & WS_VISIBLE) != 0;
    } else {
        t.zOrder.push_back(raw);
    }
    return raw;
}

void DestroyWindowObject(Window* w) {
    if (!w) return;
    NotifyAccessible(w, AccessibleChange::Destroying);
    // Hidden before anything of it goes, as Windows hides a window it destroys: a front end that
    // draws meanwhile (every child that goes asks for a redraw) never shows it half taken apart.
    bool wasShowing = IsShowing(w);
    w->visible = false;
    // Children first, then the owned windows, then the window itself.
    std::vector<Window*> kids = w->children;
    for (Window* c : kids) DestroyWindowObject(c);
    std::vector<Window*> owned;
    for (Window* o : Table().zOrder)
        if (o->owner == w) owned.push_back(o);
    for (Window* o : owned) DestroyWindowObject(o);
    DeliverMessage(w, WM_DESTROY, 0, 0);
    auto& t = Table();
    if (w->parent) {
        auto& sib = w->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
        if (DialogState* d = DialogOf(w->parent); d && d->focus == w) d->focus = nullptr;
    } else {
        t.zOrder.erase(std::remove(t.zOrder.begin(), t.zOrder.end(), w), t.zOrder.end());
    }
    HWND h = w->handle;
    t.byHandle.erase(reinterpret_cast<uintptr_t>(h));
    if (wasShowing)
        if (FrontEnd* fe = ExistingFrontEnd()) fe->Redraw();
}

std::vector<Window*> TopLevelWindows() { return Table().zOrder; }

void BringToTop(Window* w) {
    auto& z = Table().zOrder;
    auto it = std::find(z.begin(), z.end(), w);
    if (it == z.end()) return;
    z.erase(it);
    z.push_back(w);
}

Window* FindChild(const Window* dlg, int id) {
    if (!dlg) return nullptr;
    for (Window* c : dlg->children)
        if (c->id == id) return c;
    return nullptr;
}

LRESULT DeliverMessage(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!w) return 0;
    if (DLGPROC proc = DialogOf(w) ? DialogOf(w)->proc : nullptr) {
        HWND h = w->handle;
        INT_PTR handled = proc(h, msg, wp, lp);
        w = GetWindow(h);  // the procedure may have destroyed its own window
        if (!w) return handled;
        if (msg == WM_INITDIALOG) return handled;
        if (handled) return handled;
    }
    if (w->cls && w->cls->proc) return w->cls->proc(w, msg, wp, lp);
    return DefaultWindowProc(w, msg, wp, lp);
}

LRESULT DefaultWindowProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETTEXT:
            w->text = lp ? reinterpret_cast<const char*>(lp) : "";
            WindowChanged(w);
            return TRUE;
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case WM_GETTEXT: {
            if (wp == 0 || !lp) return 0;
            size_t n = std::min(w->text.size(), size_t(wp) - 1);
            std::copy_n(w->text.data(), n, reinterpret_cast<char*>(lp));
            reinterpret_cast<char*>(lp)[n] = '\0';
            return LRESULT(n);
        }
        case WM_SYSCOMMAND:
            if ((wp & 0xFFF0) == SC_CLOSE) return DeliverMessage(w, WM_CLOSE, 0, 0);
            return 0;
        default:
            return 0;
    }
}

void NotifyParent(Window* control, WORD code) {
    if (!control || !control->parent) return;
    DeliverMessage(control->parent, WM_COMMAND, MAKEWPARAM(WORD(control->id), code),
                   reinterpret_cast<LPARAM>(control->handle));
}

void TraceTextChange(const Window* w) {
    TraceEvent("text", {{"hwnd", TraceValue(static_cast<const void*>(w->handle))},
                        {"id", TraceValue(w->id)},
                        {"text", TraceValue(w->text.c_str())}});
}

bool IsShowing(const Window* w) {
    for (; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

void WindowChanged(Window* w) {
    if (!w) return;
    const Window* top = w;
    while (top->parent) top = top->parent;
    if (!top->painted || !IsShowing(w)) return;
    NotifyAccessible(w, AccessibleChange::Changed);
    if (FrontEnd* fe = ExistingFrontEnd()) fe->Redraw();
}

namespace {
bool g_shiftHeld = false;
}  // namespace

bool ShiftHeld() { return g_shiftHeld; }
ShiftScope::ShiftScope(bool held) : was_(g_shiftHeld) { g_shiftHeld = held; }
ShiftScope::~ShiftScope() { g_shiftHeld = was_; }

char MnemonicOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::tolower((unsigned char)text[i + 1]));
    }
    return 0;
}

std::string WithoutMnemonicMarks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        else if (text[i] == '&') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Windows of a machine that goes away belong to no one: no procedure of a finished test is
// called while they are taken down.
WindowTable::~WindowTable() {
    for (auto& kv : byHandle)
        if (DialogState* d = DialogOf(kv.second.get())) d->proc = nullptr;
    while (!zOrder.empty()) DestroyWindowObject(zOrder.back());
}

}  // namespace w32
