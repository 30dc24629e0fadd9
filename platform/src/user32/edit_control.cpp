// The single-line edit control. Its selection runs from an anchor to the caret: typing and a
// paste (EM_REPLACESEL) replace it, Backspace and Delete remove it, Shift with Left, Right, Home
// and End extends it, the plain keys collapse it. Offsets are bytes of the ANSI text and always
// fall on character starts, so a double-byte character moves, selects and deletes as one; its two
// bytes typed one after the other are inserted together. Every change tells the dialog EN_UPDATE
// and EN_CHANGE. Whenever the caret, the text or the control's size changes, the control scrolls
// its text so that the caret stays in view (ES_AUTOHSCROLL), measured as the front end shows it.
#include "edit_control.h"

#include <algorithm>
#include <vector>

#include "frontend/frontend.h"
#include "host/codepage.h"

namespace w32 {
namespace {

bool Lead(const std::string& s, size_t i) { return IsLeadByte(AnsiCodePage(), (unsigned char)s[i]) && i + 1 < s.size(); }

// The start of the character that holds byte `at` (the text's size stays the size).
size_t CharStart(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    size_t i = 0;
    for (;;) {
        size_t next = i + (Lead(s, i) ? 2 : 1);
        if (next > at) return i;
        i = next;
    }
}

size_t PreviousChar(const std::string& s, size_t at) { return at == 0 ? 0 : CharStart(s, at - 1); }

size_t NextChar(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    return std::min(s.size(), at + (Lead(s, at) ? 2 : 1));
}

// Scrolls the text as far as the caret needs to be in view with room after it, and back while the
// rest of the text fits, as the front end measures the field. The runs' widths grow with their
// length, so both edges are found by halving.
void KeepCaretInView(Window* w, EditState& e) {
    const std::string& t = w->text;
    std::vector<size_t> starts;  // of every character, and the end
    for (size_t i = 0; i < t.size(); i = NextChar(t, i)) starts.push_back(i);
    starts.push_back(t.size());
    auto index = [&](int byte) {
        return size_t(std::lower_bound(starts.begin(), starts.end(), size_t(std::clamp(byte, 0, int(t.size())))) -
                      starts.begin());
    };
    auto fits = [&](size_t from, size_t to) {
        return EditRunFitsOnScreen(w, t.substr(starts[from], starts[to] - starts[from]));
    };
    // The first index in [lo, hi] whose run up to `to` fits; `hi` always does.
    auto firstFitting = [&](size_t lo, size_t hi, size_t to) {
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (fits(mid, to)) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    };
    size_t caret = index(e.caret), end = starts.size() - 1;
    size_t first = std::min(index(e.scroll), caret);
    if (!fits(first, caret)) first = firstFitting(first + 1, caret, caret);
    if (first > 0 && fits(first - 1, end)) first = firstFitting(0, first - 1, end);
    e.scroll = int(starts[first]);
}

void Changed(Window* w, EditState& e) {
    KeepCaretInView(w, e);
    TraceTextChange(w);
    WindowChanged(w);
    NotifyParent(w, EN_UPDATE);
    if (GetWindow(w->handle)) NotifyParent(w, EN_CHANGE);
}

// Caret and anchor inside the text and on character starts, whatever set them.
void Normalise(Window* w, EditState& e) {
    int len = int(w->text.size());
    e.caret = int(CharStart(w->text, size_t(std::clamp(e.caret, 0, len))));
    e.anchor = int(CharStart(w->text, size_t(std::clamp(e.anchor, 0, len))));
}

void Select(Window* w, EditState& e, size_t anchor, size_t caret) {
    e.anchor = int(anchor);
    e.caret = int(caret);
    Normalise(w, e);
    KeepCaretInView(w, e);
    WindowChanged(w);
}

// The longest start of `s` of at most `room` bytes that does not split a double-byte character.
std::string Fitting(const std::string& s, size_t room) {
    if (s.size() <= room) return s;
    size_t end = CharStart(s, room);
    if (end < room && end + (Lead(s, end) ? 2 : 1) <= room) end = room;
    return s.substr(0, end);
}

// Replaces the selection with `ins` (cut to what the limit leaves room for); answers whether the
// text changed.
bool ReplaceSelection(Window* w, EditState& e, const std::string& ins) {
    Normalise(w, e);
    size_t from = size_t(SelectionStart(w)), to = size_t(SelectionEnd(w));
    size_t kept = w->text.size() - (to - from);
    size_t room = size_t(std::max(e.limit, 0)) > kept ? size_t(e.limit) - kept : 0;
    std::string add = Fitting(ins, room);
    if (from == to && add.empty()) return false;
    w->text.replace(from, to - from, add);
    e.caret = e.anchor = int(from + add.size());
    Changed(w, e);
    return true;
}

// A pasted text as a single-line field takes it: up to the first line break, other control
// characters left out.
std::string OneLine(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r' || c == '\n') break;
        if ((unsigned char)c >= 0x20 && c != 0x7F) out.push_back(c);
    }
    return out;
}

LRESULT EditProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    EditState* state = EditOf(w);
    if (!state) return DefaultWindowProc(w, msg, wp, lp);
    EditState& e = *state;
    std::string& t = w->text;
    Normalise(w, e);
    size_t caret = size_t(e.caret);
    bool selected = e.caret != e.anchor;
    switch (msg) {
        case WM_SETTEXT: {
            std::string s = lp ? reinterpret_cast<const char*>(lp) : "";
            t = Fitting(s, size_t(std::max(e.limit, 0)));
            e.caret = e.anchor = 0;
            e.scroll = 0;
            e.pendingLead = 0;
            KeepCaretInView(w, e);
            TraceTextChange(w);
            WindowChanged(w);
            NotifyParent(w, EN_CHANGE);  // a text set from outside is a change all the same
            return TRUE;
        }
        case WM_SETFOCUS:
            // SetFocus leaves the caret at the end; the dialog manager selects the whole text itself.
            e.caret = e.anchor = int(t.size());
            KeepCaretInView(w, e);
            WindowChanged(w);
            return 0;
        case WM_KILLFOCUS:
            e.pendingLead = 0;
            return 0;
        case WM_SIZE:
            KeepCaretInView(w, e);
            return 0;
        case EM_LIMITTEXT:
            e.limit = wp ? int(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
            return 0;
        case EM_SETSEL: {
            // (0, -1) selects everything; a start of -1 takes the selection away, the caret stays.
            long start = long(int(wp)), end = long(int(lp));
            if (start == -1) {
                Select(w, e, caret, caret);
                return 0;
            }
            size_t len = t.size();
            size_t a = start < 0 ? len : std::min(len, size_t(start));
            size_t c = end < 0 ? len : std::min(len, size_t(end));
            Select(w, e, a, c);
            return 0;
        }
        case EM_GETSEL: {
            DWORD from = DWORD(SelectionStart(w)), to = DWORD(SelectionEnd(w));
            if (wp) *reinterpret_cast<DWORD*>(wp) = from;
            if (lp) *reinterpret_cast<DWORD*>(lp) = to;
            return LRESULT(MAKELONG(WORD(std::min<DWORD>(from, 0xFFFF)), WORD(std::min<DWORD>(to, 0xFFFF))));
        }
        case EM_REPLACESEL:
            e.pendingLead = 0;
            ReplaceSelection(w, e, OneLine(lp ? reinterpret_cast<const char*>(lp) : ""));
            return 0;
        case WM_KEYDOWN: {
            bool extend = ShiftHeld();
            size_t to;
            switch (wp) {
                case VK_LEFT: to = selected && !extend ? size_t(SelectionStart(w)) : PreviousChar(t, caret); break;
                case VK_RIGHT: to = selected && !extend ? size_t(SelectionEnd(w)) : NextChar(t, caret); break;
                case VK_HOME: to = 0; break;
                case VK_END: to = t.size(); break;
                case VK_DELETE:
                    if (!selected) {
                        if (caret >= t.size()) return 0;
                        e.anchor = int(NextChar(t, caret));
                    }
                    ReplaceSelection(w, e, "");
                    return 0;
                default: return 0;
            }
            Select(w, e, extend ? size_t(e.anchor) : to, to);
            return 0;
        }
        case WM_CHAR: {
            unsigned char c = (unsigned char)wp;
            if (c == VK_BACK) {
                e.pendingLead = 0;
                if (!selected) {
                    if (caret == 0) return 0;
                    e.anchor = int(PreviousChar(t, caret));
                }
                ReplaceSelection(w, e, "");
                return 0;
            }
            if (e.pendingLead) {
                // The trail byte of a double-byte character: both go in together, or neither.
                std::string pair{e.pendingLead, char(c)};
                e.pendingLead = 0;
                if (size_t(e.limit) >= t.size() - size_t(SelectionEnd(w) - SelectionStart(w)) + 2) ReplaceSelection(w, e, pair);
                return 0;
            }
            if (c < 0x20 || c == 0x7F) return 0;
            if (IsLeadByte(AnsiCodePage(), c)) {
                e.pendingLead = char(c);
                return 0;
            }
            ReplaceSelection(w, e, std::string(1, char(c)));
            return 0;
        }
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() {
        RegisterWindowClass("Edit", ControlKind::Edit, EditProc,
                            []() -> std::unique_ptr<ClassState> { return std::make_unique<EditState>(); });
    }
} g_register;

}  // namespace

int SelectionStart(const Window* w) {
    const EditState* e = EditOf(w);
    return e ? std::min(e->anchor, e->caret) : 0;
}

int SelectionEnd(const Window* w) {
    const EditState* e = EditOf(w);
    return e ? std::max(e->anchor, e->caret) : 0;
}

void EditPlaceCaret(Window* w, int byteOffset, bool extend) {
    EditState* e = EditOf(w);
    if (!e) return;
    Normalise(w, *e);
    size_t at = CharStart(w->text, size_t(std::clamp(byteOffset, 0, int(w->text.size()))));
    Select(w, *e, extend ? size_t(e->anchor) : at, at);
}

}  // namespace w32
