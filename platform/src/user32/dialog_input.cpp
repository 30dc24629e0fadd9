// User input as the dialog manager takes it: Tab and Shift+Tab over the tab stops in template
// order (an edit control reached so has its text selected), Enter for the default button, Escape
// for IDCANCEL, Alt+mnemonic, Space on a focused button, characters to the focused field or tree;
// the mouse (a button acts when released over it), the close box, typing and pasting. Every
// action is recorded in the trace.
#include "dialog_input.h"

#include <cctype>
#include <cstdio>

#include "button_control.h"
#include "dialog_state.h"
#include "edit_control.h"
#include "frontend/frontend.h"
#include "host/trace.h"

namespace w32 {
namespace {

const void* H(HWND h) { return static_cast<const void*>(h); }

// The names that the trace records for keys; the empty string covers a value outside the
// enumeration.
const char* KeyText(const KeyPress& k) {
    switch (k.key) {
        case KeyName::Tab: return "Tab";
        case KeyName::ShiftTab: return "Shift+Tab";
        case KeyName::Enter: return "Enter";
        case KeyName::Escape: return "Escape";
        case KeyName::Space: return "Space";
        case KeyName::Up: return "Up";
        case KeyName::Down: return "Down";
        case KeyName::Left: return "Left";
        case KeyName::Right: return "Right";
        case KeyName::Home: return "Home";
        case KeyName::End: return "End";
        case KeyName::PageUp: return "PageUp";
        case KeyName::PageDown: return "PageDown";
        case KeyName::Backspace: return "Backspace";
        case KeyName::Delete: return "Delete";
        case KeyName::Char: return "Char";
    }
    return "";
}

// Decides where Tab may stop and which control a label may lead to. Labels and other kinds are
// refused even if they carry WS_TABSTOP.
bool TakesFocus(const Window* c) {
    return c->visible && c->enabled && (c->style & WS_TABSTOP) &&
           (c->Kind() == ControlKind::Edit || c->Kind() == ControlKind::Button || c->Kind() == ControlKind::Tree);
}

// Walks the children in a ring from the focused one and stops at the first that takes the focus.
// If none does, the focus stays where it is.
void MoveTab(Window* dlg, bool forward) {
    auto& kids = dlg->children;
    int n = int(kids.size());
    if (n == 0) return;
    // Stays -1 when no child has the focus: forward then starts at child 0, and backward, counting
    // from 0, starts at the last child.
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (kids[size_t(i)] == FocusIn(dlg)) at = i;
    for (int step = 1; step <= n; ++step) {
        // With five children, forward from 4 gives 5 % 5 = 0, and backward from 0 gives (0 - 1 +
        // 10) % 5 = 4. Adding 2 * n keeps the sum positive, since step goes up to n. The last step
        // comes back to the starting control.
        int i = forward ? (at + step) % n : ((at < 0 ? 0 : at) - step + 2 * n) % n;
        if (TakesFocus(kids[size_t(i)])) {
            DialogFocus(kids[size_t(i)]);
            return;
        }
    }
}

// Null, disabled and hidden buttons are ignored here, so callers can pass the result of a lookup
// directly.
void Press(Window* button) {
    if (!button || !button->enabled || !IsShowing(button)) return;
    DeliverMessage(button, BM_CLICK, 0, 0);
}

// Alt+letter, or a letter while the focus is not in a text field.
void Mnemonic(Window* dlg, char letter) {
    letter = char(std::tolower((unsigned char)letter));
    auto& kids = dlg->children;
    for (size_t i = 0; i < kids.size(); ++i) {
        Window* c = kids[i];
        // The search goes on past a match that cannot act, such as a disabled button, so a later
        // control with the same letter still gets its turn.
        if (!c->visible || MnemonicOf(c->text) != letter) continue;
        // An icon's text is no label, and under SS_NOPREFIX an ampersand is an ordinary character,
        // so neither kind can hold a mnemonic.
        if (c->Kind() == ControlKind::Static && (c->style & SS_TYPEMASK) != SS_ICON && !(c->style & SS_NOPREFIX)) {
            // A label leads to the control that follows it.
            for (size_t j = i + 1; j < kids.size(); ++j) {
                // An edit control is accepted here even without WS_TABSTOP, so a label can reach a
                // field that Tab skips.
                if (TakesFocus(kids[j]) || (kids[j]->visible && kids[j]->enabled && kids[j]->Kind() == ControlKind::Edit)) {
                    DialogFocus(kids[j]);
                    return;
                }
            }
            // The first matching label settles the search, even when no control after it can take
            // the focus.
            return;
        }
        if (c->Kind() == ControlKind::Button && c->enabled) {
            MoveFocus(c);
            Press(c);
            return;
        }
    }
}

void ToControl(Window* c, UINT msg, WPARAM wp) {
    if (c) DeliverMessage(c, msg, wp, 0);
}

}  // namespace

// The key is traced before anything is decided, so keys that have no effect are recorded too.
// Dialog keys are handled first; what remains goes to the focused control as WM_CHAR or
// WM_KEYDOWN.
void DialogKey(Window* dlg, const KeyPress& k) {
    if (!dlg) return;
    if (k.alt || k.key == KeyName::Char)
        TraceEvent("key", {{"hwnd", TraceValue(H(dlg->handle))},
                           {"key", TraceValue::Utf8(k.alt ? std::string("Alt+") + char(std::toupper((unsigned char)k.ch))
                                                          : std::string(KeyText(k)))},
                           {"char", TraceValue(int((unsigned char)k.ch))}});
    else
        TraceEvent("key", {{"hwnd", TraceValue(H(dlg->handle))},
                           {"key", TraceValue::Utf8((k.shift ? std::string("Shift+") : std::string()) + KeyText(k))}});
    Window* focus = FocusIn(dlg);
    bool onButton = focus && focus->Kind() == ControlKind::Button;
    if (k.alt) {
        Mnemonic(dlg, k.ch);
        return;
    }
    switch (k.key) {
        case KeyName::Tab: MoveTab(dlg, true); return;
        case KeyName::ShiftTab: MoveTab(dlg, false); return;
        case KeyName::Enter: {
            // A focused button takes Enter ahead of the default button.
            if (onButton) {
                Press(focus);
                return;
            }
            // A default button that is disabled or hidden swallows Enter, because Press ignores
            // it. IDOK is sent directly to the dialog when no child has the default id.
            Window* def = DialogOf(dlg) ? FindChild(dlg, DialogOf(dlg)->defaultId) : nullptr;
            if (def) Press(def);
            else DeliverMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return;
        }
        case KeyName::Escape: {
            // The same rule as for WM_CLOSE: a disabled Cancel button blocks Escape, a missing one
            // does not.
            Window* cancel = FindChild(dlg, IDCANCEL);
            if (cancel && !cancel->enabled) return;
            DeliverMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(cancel ? cancel->handle : nullptr));
            return;
        }
        case KeyName::Space:
            if (onButton) Press(focus);
            else ToControl(focus, WM_CHAR, ' ');
            return;
        case KeyName::Char:
            // A field and the tree take characters (the tree jumps to a folder by its letter, opens
            // and closes with + - *); elsewhere a letter is a mnemonic.
            if (focus && (focus->Kind() == ControlKind::Edit || focus->Kind() == ControlKind::Tree))
                ToControl(focus, WM_CHAR, (unsigned char)k.ch);
            else if (std::isalnum((unsigned char)k.ch)) Mnemonic(dlg, k.ch);
            return;
        // Backspace goes as a character, the form in which Windows delivers it to a control;
        // Delete has no character and goes as WM_KEYDOWN below.
        case KeyName::Backspace: ToControl(focus, WM_CHAR, VK_BACK); return;
        default: break;
    }
    WPARAM vk = 0;
    switch (k.key) {
        case KeyName::Up: vk = VK_UP; break;
        case KeyName::Down: vk = VK_DOWN; break;
        case KeyName::Left: vk = VK_LEFT; break;
        case KeyName::Right: vk = VK_RIGHT; break;
        case KeyName::Home: vk = VK_HOME; break;
        case KeyName::End: vk = VK_END; break;
        case KeyName::PageUp: vk = VK_PRIOR; break;
        case KeyName::PageDown: vk = VK_NEXT; break;
        case KeyName::Delete: vk = VK_DELETE; break;
        default: return;
    }
    // Lives until the function returns, so it spans the delivery of the key, where Shift with an
    // arrow can extend a selection.
    ShiftScope shift(k.shift);
    ToControl(focus, WM_KEYDOWN, vk);
}

// Focus reached by keyboard: 0 and -1 select the whole text of an edit control, so typing replaces
// it. The mouse paths call MoveFocus instead and leave the selection alone.
void DialogFocus(Window* c) {
    if (!c) return;
    MoveFocus(c);
    if (GetWindow(c->handle) && c->Kind() == ControlKind::Edit) DeliverMessage(c, EM_SETSEL, 0, -1);
}

void PasteText(Window* dlg, const std::string& ansi) {
    if (!dlg) return;
    Window* focus = FocusIn(dlg);
    TraceEvent("paste", {{"hwnd", TraceValue(H(dlg->handle))}, {"text", TraceValue(ansi.c_str())}});
    if (!focus || focus->Kind() != ControlKind::Edit || !focus->enabled || !IsShowing(focus)) return;
    // Replaces the selection, or inserts at the caret when nothing is selected; TRUE asks for the
    // change to be undoable.
    DeliverMessage(focus, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(ansi.c_str()));
}

// A complete click in one call, with no separate press and release. It is traced even if the
// control is disabled or hidden and nothing follows.
void ClickControl(Window* c, int cellX, int cellY) {
    if (!c) return;
    TraceEvent("click", {{"hwnd", TraceValue(H(c->handle))}, {"id", TraceValue(c->id)}});
    if (!c->enabled || !IsShowing(c)) return;
    switch (c->Kind()) {
        case ControlKind::Button:
            MoveFocus(c);
            Press(c);
            return;
        case ControlKind::Edit:
            MoveFocus(c);
            return;
        case ControlKind::Tree:
            MoveFocus(c);
            DeliverMessage(c, WM_LBUTTONDOWN, 0, MAKELPARAM(cellX, cellY));
            return;
        default:
            return;
    }
}

namespace {
HWND g_capture = nullptr;  // the control that took the mouse button down

// Sends BM_SETSTATE just on a real change, so dragging within a button causes no stream of
// messages.
void SetPushed(Window* button, bool pushed) {
    if (button && IsPressed(button) != pushed) DeliverMessage(button, BM_SETSTATE, pushed, 0);
}
}  // namespace

// The capture is held as a handle, so a control destroyed while the mouse button is down is found
// missing here, and the stale handle is dropped.
Window* PointerCapture() {
    Window* c = g_capture ? GetWindow(g_capture) : nullptr;
    if (!c) g_capture = nullptr;
    return c;
}

void PointerDown(Window* c, int x, int y, bool extend) {
    if (Window* old = PointerCapture()) SetPushed(old, false);  // an up that never came
    // Cleared before the checks below, so pressing on nothing or on a disabled control leaves no
    // capture behind.
    g_capture = nullptr;
    if (!c || !c->enabled || !IsShowing(c)) return;
    switch (c->Kind()) {
        case ControlKind::Button:
            // Pushed in and focused now; it acts only when released over it.
            MoveFocus(c);
            // Moving the focus sends messages, and their handlers may destroy the button.
            if (!GetWindow(c->handle)) return;
            g_capture = c->handle;
            SetPushed(c, true);
            return;
        case ControlKind::Edit: {
            TraceEvent("click", {{"hwnd", TraceValue(H(c->handle))}, {"id", TraceValue(c->id)}});
            HWND h = c->handle;
            // Must be read before MoveFocus, after which the field would appear to have had the
            // focus all along.
            bool had = c->parent && FocusIn(c->parent) == c;
            MoveFocus(c);
            if (!(c = GetWindow(h))) return;
            // Shift+click extends the selection the field already has; a click into a field that
            // did not have the focus starts a new one.
            EditPlaceCaret(c, x, extend && had);
            // With the field captured, PointerDrag and PointerUp extend the selection from the
            // caret placed here.
            g_capture = h;
            return;
        }
        case ControlKind::Tree:
            // The tree acts on the press itself and takes no capture, so the drag and the release
            // that follow do nothing to it.
            ClickControl(c, x, y);
            return;
        default:
            return;
    }
}

void PointerDrag(Window* over, int x, int /*y*/) {
    Window* c = PointerCapture();
    if (!c) return;
    // The button pops out when the pointer leaves it and goes in again when it returns. An edit
    // control keeps following x even with the pointer outside it.
    if (c->Kind() == ControlKind::Button) SetPushed(c, over == c);
    else if (c->Kind() == ControlKind::Edit) EditPlaceCaret(c, x, true);
}

void PointerUp(Window* over, int x, int /*y*/) {
    Window* c = PointerCapture();
    // Released before any message goes out: a click can open a modal dialog whose own mouse input
    // arrives before this call returns.
    g_capture = nullptr;
    if (!c) return;
    if (c->Kind() == ControlKind::Edit) {
        EditPlaceCaret(c, x, true);
        return;
    }
    if (c->Kind() != ControlKind::Button) return;
    // Read before SetPushed clears the state. The click counts when the release is over the
    // captured button and it is still drawn pushed in.
    bool acts = over == c && IsPressed(c);
    HWND h = c->handle;
    SetPushed(c, false);
    if (!acts || !(c = GetWindow(h))) return;
    TraceEvent("click", {{"hwnd", TraceValue(H(c->handle))}, {"id", TraceValue(c->id)}});
    Press(c);
}

void PressCloseBox(Window* dlg) {
    if (!dlg) return;
    TraceEvent("close", {{"hwnd", TraceValue(H(dlg->handle))}});
    DeliverMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Replaces the whole text of the field instead of sending single characters. False means that the
// control is not an enabled, showing edit control, and nothing was changed or traced.
bool TypeIntoControl(Window* c, const std::string& ansi) {
    if (!c || c->Kind() != ControlKind::Edit || !c->enabled || !IsShowing(c)) return false;
    TraceEvent("type", {{"hwnd", TraceValue(H(c->handle))}, {"id", TraceValue(c->id)}, {"text", TraceValue(ansi.c_str())}});
    MoveFocus(c);
    DeliverMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
    // An empty selection at the end puts the caret behind the new text, as after real typing.
    if (Window* still = GetWindow(c->handle)) DeliverMessage(still, EM_SETSEL, still->text.size(), still->text.size());
    return true;
}

// A message box is ended directly with its closeResult. Other dialogs are first asked through the
// close box, so that their procedure can clean up and choose the result.
void EndForLackOfInput(Window* dlg) {
    HWND h = dlg->handle;
    DialogState* d = DialogOf(dlg);
    if (!d) return;
    if (d->frontKind == "message") {
        d->ended = true;
        d->result = d->closeResult;
        return;
    }
    PressCloseBox(dlg);
    // The close may have destroyed the window, so the state is fetched again through the handle.
    d = DialogOf(GetWindow(h));
    if (d && !d->ended) {
        // The procedure would not close: the window ends all the same, or the process would hang.
        d->ended = true;
        d->result = d->closeResult;
    }
}

// The dialog is looked up again on each round, since the action just taken may have ended or
// destroyed it. Nothing is destroyed by the loop itself; RunModalDialog does that.
void RunModalLoop(Window* dlg) {
    HWND h = dlg->handle;
    FrontEnd* fe = ActiveFrontEnd();
    while ((dlg = GetWindow(h)) && IsRunning(dlg)) {
        // Without a front end no input can come, so the dialog is ended at once instead of
        // waiting.
        if (!fe) {
            EndForLackOfInput(dlg);
            break;
        }
        fe->Redraw();
        // A false answer is taken as the end of the input. The dialog is looked up again first,
        // because it may have gone during the call.
        if (!fe->NextAction(dlg)) {
            dlg = GetWindow(h);
            if (dlg && IsRunning(dlg)) EndForLackOfInput(dlg);
        }
    }
}

}  // namespace w32
