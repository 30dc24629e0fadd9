// Mouse and modified keys of the desktop as dialog input (see desktop_input.h).
#include "desktop_input.h"

#include <algorithm>

#include "host/codepage.h"

namespace w32 {
namespace {

// The tree's rows in pixels, as the renderer lays them out: a row of 16 pixels under a border of
// 2, each level indented by 19, the +/- box in the first 19 pixels of an item's indent.
constexpr int kTreeBorder = 2;
constexpr int kTreeRow = 16;
constexpr int kTreeIndent = 19;

void SetPressed(Window* button, bool pressed) {
    if (button->pressed == pressed) return;
    button->pressed = pressed;
    WindowChanged(button);
}

// The tree's line under a point, counted from the first line shown; -1 when none.
int TreeLine(const Window* tree, POINT at, int* markerCol) {
    auto* list = dynamic_cast<const LineListExtra*>(tree->extra.get());
    if (!list || at.y < kTreeBorder) return -1;
    int line = (int(at.y) - kTreeBorder) / kTreeRow;
    int index = list->top + line;
    if (index < 0 || index >= int(list->lines.size())) return -1;
    const std::string& text = list->lines[size_t(index)];
    size_t lead = text.find_first_not_of(' ');
    if (lead == std::string::npos) lead = 0;
    int level = int(lead) / 2;
    int boxLeft = kTreeBorder + level * kTreeIndent;
    // The window manager takes the marker's column in the cells that its lines are made of.
    *markerCol = (at.x >= boxLeft && at.x < boxLeft + kTreeIndent) ? 1 + int(lead) : 0;
    return line;
}

void PasteInto(Window* edit, const std::string& utf8) {
    std::string ansi = Utf8ToAnsi(utf8);
    HWND h = edit->handle;
    for (char b : ansi) {
        if (b == '\r' || b == '\n') break;  // a single-line field takes the first line
        if ((unsigned char)b < 0x20) continue;
        Window* e = GetWindow(h);
        if (!e) return;
        DeliverMessage(e, WM_CHAR, (unsigned char)b, 0);
    }
}

bool CtrlKey(Window* modal, char letter, DesktopHost* host) {
    Window* focus = modal->focus;
    if (!focus || focus->Kind() != ControlKind::Edit || !focus->enabled) return false;
    switch (letter) {
        case 'a': DeliverMessage(focus, EM_SETSEL, 0, -1); return true;
        case 'c':
        case 'x':
            if (host) host->SetClipboard(AnsiToUtf8(focus->text));
            if (letter == 'x') DeliverMessage(focus, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
            return true;
        case 'v':
            if (host) PasteInto(focus, host->Clipboard());
            return true;
        default: return false;
    }
}

}  // namespace

Window* ControlAt(Window* top, POINT p) {
    if (!top) return nullptr;
    for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
        Window* c = *it;
        if (!c->visible) continue;
        if (p.x >= c->rect.left && p.x < c->rect.right && p.y >= c->rect.top && p.y < c->rect.bottom) return c;
    }
    return nullptr;
}

POINT ToControl(const Window* c, POINT p) { return POINT{p.x - c->rect.left, p.y - c->rect.top}; }

bool PtIn(const Window* c, POINT p) { return p.x >= 0 && p.y >= 0 && p.x < c->Width() && p.y < c->Height(); }

bool PlayKey(Window* modal, const DesktopKey& k, DesktopHost* host) {
    if (!modal) return false;
    switch (k.kind) {
        case DesktopKey::None: return false;
        case DesktopKey::Key: {
            KeyPress p;
            p.key = k.key;
            DialogKey(modal, p);
            return true;
        }
        case DesktopKey::Alt: {
            KeyPress p;
            p.alt = true;
            p.key = KeyName::Char;
            p.ch = k.ch;
            DialogKey(modal, p);
            return true;
        }
        case DesktopKey::Ctrl: return CtrlKey(modal, k.ch, host);
    }
    return false;
}

bool MouseDown(Window* c, POINT at, int clicks, DesktopHost* host) {
    if (!c || !c->enabled || !IsShowing(c)) return false;
    switch (c->Kind()) {
        case ControlKind::Button:
            // Pressed while the button is held, acting only when released over it.
            if (c->parent && c->parent->focus != c) MoveFocus(c);
            SetPressed(c, true);
            if (host) host->Capture(c);
            return true;
        case ControlKind::Edit:
            if (c->parent && c->parent->focus != c) MoveFocus(c);
            if (host) host->Capture(c);
            return true;
        case ControlKind::Tree: {
            if (c->parent && c->parent->focus != c) MoveFocus(c);
            int marker = 0;
            int line = TreeLine(c, at, &marker);
            if (line < 0) return true;
            if (clicks >= 2) {
                // A double-click on an item opens or closes its branch.
                DeliverMessage(c, WM_LBUTTONDBLCLK, 0, MAKELPARAM(0, line));
                return true;
            }
            DeliverMessage(c, WM_LBUTTONDOWN, 0, MAKELPARAM(marker, line));
            return true;
        }
        default:
            return false;
    }
}

bool MouseUp(Window* c, POINT at, bool inside) {
    if (!c) return false;
    if (c->Kind() == ControlKind::Button) {
        bool was = c->pressed;
        HWND h = c->handle;
        SetPressed(c, false);
        if (was && inside && GetWindow(h)) {
            ClickControl(c, 0, 0);
            return true;
        }
        return was;
    }
    return false;
}

bool MouseDrag(Window* c, POINT at, bool inside) {
    if (!c) return false;
    if (c->Kind() == ControlKind::Button) {
        // The button looks pressed only while the pointer is over it.
        bool before = c->pressed;
        SetPressed(c, inside);
        return before != inside;
    }
    return false;
}

bool MouseWheel(Window* c, int notches) {
    if (!c || c->Kind() != ControlKind::Tree) return false;
    DeliverMessage(c, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(notches * WHEEL_DELTA))), 0);
    return true;
}

}  // namespace w32
