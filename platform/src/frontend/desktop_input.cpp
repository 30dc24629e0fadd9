// Mouse and modified keys of the desktop as dialog input (see desktop_input.h).
#include "desktop_input.h"

#include <algorithm>

#include "host/codepage.h"
#include "render_edit.h"
#include "render_tree.h"
#include "shell32/browse_tree.h"
#include "user32/dialog_state.h"
#include "user32/edit_control.h"

namespace w32 {
namespace {

// Where a point of a control is, in the terms of the window manager's pointer calls: the byte
// of a field's text; the tree's line from the first one shown, and as column the +/- marker's
// (its lines are indented text) when the point is on the box, else 0.
POINT PointerPlace(Window* c, POINT at) {
    // Edit offsets need no row, so y stays 0 there. Kinds with no case of their own get the point
    // back unchanged, in control coordinates.
    switch (c->Kind()) {
        case ControlKind::Edit: return POINT{EditOffsetAtX(c, at.x), 0};
        case ControlKind::Tree: {
            TreeHit hit = HitTestTree(c, at.x, at.y);
            const LineListState* list = StateOf<LineListState>(c);
            // Row -1 means no item was hit. MouseDown tests for it before the row goes any
            // further.
            if (!list || hit.line < 0 || hit.line >= int(list->lines.size())) return POINT{0, -1};
            int column = 0;
            if (hit.onButton) {
                size_t lead = list->lines[size_t(hit.line)].find_first_not_of(' ');
                // The added 1 keeps the box apart from column 0, which means "not on the box",
                // even for a line without indentation. Four leading spaces give column 5, none
                // gives 1, and so does a line with nothing but spaces.
                column = 1 + int(lead == std::string::npos ? 0 : lead);
            }
            return POINT{column, hit.line - list->top};
        }
        default: return POINT{at.x, at.y};
    }
}

// False means the key was not used: the focus is not on an enabled edit field, or the letter has
// no clipboard meaning.
bool ClipboardKey(Window* modal, char letter, Clipboard* clipboard) {
    Window* focus = FocusIn(modal);
    if (!focus || focus->Kind() != ControlKind::Edit || !focus->enabled) return false;
    int from = SelectionStart(focus), to = SelectionEnd(focus);
    switch (letter) {
        case 'a': DeliverMessage(focus, EM_SETSEL, 0, -1); return true;
        case 'c':
        case 'x':
            if (from == to) return true;  // nothing selected: the clipboard keeps what it has
            // The selection offsets count bytes of the ANSI text, so the piece is cut out before
            // the conversion; in UTF-8 the same offsets could fall elsewhere. A selection from 2
            // to 5 copies three bytes.
            if (clipboard) clipboard->Put(AnsiToUtf8(focus->text.substr(size_t(from), size_t(to - from))));
            // The copy has to come first, since this message replaces the selected text.
            if (letter == 'x') DeliverMessage(focus, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(""));
            return true;
        case 'v':
            if (clipboard) PasteText(modal, Utf8ToAnsi(clipboard->Get()));
            return true;
        default: return false;
    }
}

}  // namespace

DesktopKey KeyFromKeysym(uint32_t sym, bool shift, bool ctrl, bool alt) {
    DesktopKey k;
    // Capitals are folded because ClipboardKey compares with lower-case letters: 'C' (0x43) plus
    // 0x20 is 'c' (0x63).
    if (sym >= 'A' && sym <= 'Z') sym += 'a' - 'A';
    bool letter = (sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9');
    if (letter && (alt || ctrl)) {
        // Ctrl and Alt held together give None, so PlayKey does nothing with the key, yet its text
        // is still marked as swallowed.
        k.kind = alt && !ctrl ? DesktopKey::Alt : ctrl && !alt ? DesktopKey::Ctrl : DesktopKey::None;
        k.ch = char(sym);
        k.swallowsText = true;
        return k;
    }
    k.kind = DesktopKey::Key;
    k.shift = shift;
    // The keysyms' numbers are those of the X protocol's keysym table.
    switch (sym) {
        case 0xFF09: k.key = shift ? KeyName::ShiftTab : KeyName::Tab; break;  // Tab
        case 0xFE20: k.key = KeyName::ShiftTab; break;                         // ISO_Left_Tab (Shift+Tab)
        case 0xFF0D:                                                           // Return
        case 0xFF8D: k.key = KeyName::Enter; break;                            // KP_Enter
        case 0xFF1B: k.key = KeyName::Escape; break;
        case 0x0020:
            k.key = KeyName::Space;
            // Space acts as a key here, so the blank it would also type must not arrive a second
            // time as text.
            k.swallowsText = true;
            break;
        // In this and the following pairs of movement keys, the second keysym is the keypad's.
        case 0xFF52: case 0xFF97: k.key = KeyName::Up; break;
        case 0xFF54: case 0xFF99: k.key = KeyName::Down; break;
        case 0xFF51: case 0xFF96: k.key = KeyName::Left; break;
        case 0xFF53: case 0xFF98: k.key = KeyName::Right; break;
        case 0xFF50: case 0xFF95: k.key = KeyName::Home; break;
        case 0xFF57: case 0xFF9C: k.key = KeyName::End; break;
        case 0xFF55: case 0xFF9A: k.key = KeyName::PageUp; break;
        case 0xFF56: case 0xFF9B: k.key = KeyName::PageDown; break;
        case 0xFF08: k.key = KeyName::Backspace; break;
        case 0xFFFF: case 0xFF9F: k.key = KeyName::Delete; break;
        // Letters and digits without Ctrl or Alt end here too: they reach the dialog as text, not
        // as keys.
        default: k.kind = DesktopKey::None; break;
    }
    return k;
}

Window* ControlAt(Window* top, POINT p) {
    if (!top) return nullptr;
    // Later children lie on top, so the search runs from the last to the first. Disabled controls
    // are found as well and hide what is beneath them; MouseDown turns them away itself.
    for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) {
        Window* c = *it;
        if (!c->visible) continue;
        // Right and bottom edges are excluded: a control from 10 to 20 covers 10 to 19, so
        // neighbours sharing an edge never both match.
        if (p.x >= c->rect.left && p.x < c->rect.right && p.y >= c->rect.top && p.y < c->rect.bottom) return c;
    }
    return nullptr;
}

POINT ToControl(const Window* c, POINT p) { return POINT{p.x - c->rect.left, p.y - c->rect.top}; }

// Key and Alt count as used whatever DialogKey does with them; for Ctrl the answer is
// ClipboardKey's.
bool PlayKey(Window* modal, const DesktopKey& k, Clipboard* clipboard) {
    if (!modal) return false;
    KeyPress p;
    switch (k.kind) {
        case DesktopKey::None: return false;
        case DesktopKey::Key:
            p.key = k.key;
            p.shift = k.shift;
            DialogKey(modal, p);
            return true;
        case DesktopKey::Alt:
            p.alt = true;
            p.key = KeyName::Char;
            p.ch = k.ch;
            DialogKey(modal, p);
            return true;
        case DesktopKey::Ctrl: return ClipboardKey(modal, k.ch, clipboard);
    }
    return false;
}

bool MouseDown(Window* modal, POINT client, int clicks, bool shift) {
    Window* c = ControlAt(modal, client);
    if (!c || !c->enabled) return false;
    POINT place = PointerPlace(c, ToControl(c, client));
    // Column 0 leaves out the +/- box, so a quick second press there goes on to PointerDown like a
    // single one.
    if (c->Kind() == ControlKind::Tree && clicks >= 2 && place.y >= 0 && place.x == 0) {
        // A double-click on an item opens or closes its branch.
        DeliverMessage(c, WM_LBUTTONDBLCLK, 0, MAKELPARAM(0, place.y));
        return true;
    }
    if (c->Kind() == ControlKind::Tree && place.y < 0) {
        // Below the last item: the tree takes the focus, the selection stays.
        if (c->parent && FocusIn(c->parent) != c) MoveFocus(c);
        return true;
    }
    PointerDown(c, int(place.x), int(place.y), shift);
    return true;
}

bool MouseDrag(Window* modal, POINT client) {
    Window* held = PointerCapture();
    if (!held) return false;
    Window* over = ControlAt(modal, client);
    // The place is measured in the control that holds the capture, not the one under the pointer,
    // so it may be negative or beyond the control's size once the pointer has left it.
    POINT place = PointerPlace(held, ToControl(held, client));
    PointerDrag(over, int(place.x), int(place.y));
    return true;
}

bool MouseUp(Window* modal, POINT client) {
    Window* held = PointerCapture();
    if (!held) return false;
    // A release still goes through with no modal window or no control under the pointer; `over` is
    // then null.
    Window* over = modal ? ControlAt(modal, client) : nullptr;
    POINT place = PointerPlace(held, ToControl(held, client));
    PointerUp(over, int(place.x), int(place.y));
    return true;
}

bool MouseWheel(Window* modal, POINT client, int notches) {
    Window* c = ControlAt(modal, client);
    // A wheel turned over anything but a tree goes to the focused control, provided that is a
    // tree.
    if (!c || c->Kind() != ControlKind::Tree) c = FocusIn(modal);
    if (!c || c->Kind() != ControlKind::Tree || notches == 0) return false;
    // The distance travels as a signed 16-bit value in the high word: one notch towards the user
    // is -120, stored as 0xFF88.
    DeliverMessage(c, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(notches * WHEEL_DELTA))), 0);
    return true;
}

}  // namespace w32
