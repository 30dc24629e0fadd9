// The window manager's own view of a window: the table of windows by handle, the window classes
// with their procedures, and the frame metrics that turn a client area into a window rectangle.
// Everything runs on the one thread of the process; messages are delivered synchronously.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "w32/windows.h"

namespace w32 {

struct Window;
using ClassProc = LRESULT (*)(Window* w, UINT msg, WPARAM wp, LPARAM lp);

// The state of a window that belongs to its class, as Windows keeps it in the class's extra window
// bytes: each class declares its own beside its procedure (the edit control in edit_control.h, the
// folder tree in shell32/browse_tree.h, the dialog manager's in dialog_state.h), so a painter finds what it draws in one place. The window
// manager changes it; painters only read it.
struct ClassState {
    virtual ~ClassState() = default;
};
using MakeClassState = std::unique_ptr<ClassState> (*)();

// What a control shows and how it reacts; the painter draws each kind in character cells.
enum class ControlKind { Dialog, Static, Edit, Button, Progress, Tree, Other };

struct WindowClass {
    std::string name;  // as registered; looked up without regard to case
    ControlKind kind;
    ClassProc proc;
    MakeClassState makeState = nullptr;  // the state each window of the class is made with, if any
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* cls = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    std::string text;  // ANSI
    RECT rect{};       // pixels: screen coordinates for a top-level window, parent client coordinates for a child
    Window* parent = nullptr;
    Window* owner = nullptr;
    std::vector<Window*> children;  // in creation (template) order
    bool visible = false;
    bool enabled = true;
    bool painted = false;  // shown and painted at least once: from then on changes redraw at once

    // Controls
    HINSTANCE instance = nullptr;  // the module whose resources the window's icon comes from
    std::unique_ptr<ClassState> state;  // its class's own state (see ClassState), or null
    LONG_PTR userData = 0;

    ControlKind Kind() const { return cls ? cls->kind : ControlKind::Other; }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

// The state of type T of a window, or null when it has none of that type.
template <class T>
T* StateOf(Window* w) {
    return w ? dynamic_cast<T*>(w->state.get()) : nullptr;
}
template <class T>
const T* StateOf(const Window* w) {
    return w ? dynamic_cast<const T*>(w->state.get()) : nullptr;
}

// Frame of a captioned top-level window, in pixels. The terminal draws the caption bar as one row
// of cells, the side borders as one column each and the bottom border as one row.
constexpr int kFrameX = 5;
constexpr int kCaptionY = 13;
constexpr int kFrameBottom = 13;
bool HasFrame(const Window* w);
RECT ClientRectOnScreen(const Window* w);  // the client area in screen pixels

// Dialog units of 8 point MS Sans Serif: 4 horizontal units to 6 pixels, 8 vertical units to 13.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
inline int DialogUnitsToPixelsX(int du) { return du * kBaseUnitX / 4; }
inline int DialogUnitsToPixelsY(int du) { return du * kBaseUnitY / 8; }

// Classes
void RegisterWindowClass(const char* name, ControlKind kind, ClassProc proc, MakeClassState makeState = nullptr);
const WindowClass* FindWindowClass(const std::string& name);
// The built-in classes (static, edit, button) and the atoms that templates use for them.
const char* ClassNameForAtom(WORD atom);

// The table
Window* GetWindow(HWND h);  // null for an unknown or destroyed handle
Window* CreateWindowObject(const WindowClass* cls, const std::string& text, DWORD style, DWORD exStyle, RECT rect,
                           Window* parent, Window* owner, int id);
void DestroyWindowObject(Window* w);
std::vector<Window*> TopLevelWindows();  // in Z order, bottom first
void BringToTop(Window* w);
Window* FindChild(const Window* dlg, int id);

// Messages
LRESULT DeliverMessage(Window* w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefaultWindowProc(Window* w, UINT msg, WPARAM wp, LPARAM lp);
// Gives the keyboard focus to a control of a dialog (WM_KILLFOCUS, WM_SETFOCUS).
void MoveFocus(Window* control);
// Records a control's new text in the trace.
void TraceTextChange(const Window* w);
// Tells the parent dialog that a control did something (WM_COMMAND with the id and a code).
void NotifyParent(Window* control, WORD code);

// Changes that the screen must show: a visible window redraws itself at once.
void WindowChanged(Window* w);
bool IsShowing(const Window* w);  // visible itself and through all its parents

// Whether Shift is held with the key being delivered (the controls ask, as GetKeyState(VK_SHIFT)).
bool ShiftHeld();
class ShiftScope {
public:
    explicit ShiftScope(bool held);
    ~ShiftScope();
    ShiftScope(const ShiftScope&) = delete;
    ShiftScope& operator=(const ShiftScope&) = delete;

private:
    bool was_;
};

// The mnemonic of a text ("&Browse" -> 'b'), 0 when it has none.
char MnemonicOf(const std::string& text);
// The text as shown: "&&" becomes "&", a single "&" disappears.
std::string WithoutMnemonicMarks(const std::string& text);

}  // namespace w32
