// The single-line edit control: a caret moved by the cursor keys, Home and End, characters
// inserted at it, Backspace and Delete; every change tells the dialog EN_CHANGE. The painter
// scrolls the text horizontally so that the caret stays in view (ES_AUTOHSCROLL).
#include <algorithm>

#include "host/codepage.h"
#include "window.h"

namespace w32 {
namespace {

// Byte offsets of character starts, so that a double-byte character moves and deletes as one.
size_t PreviousChar(const std::string& s, size_t at) {
    size_t prev = 0, i = 0;
    unsigned cp = AnsiCodePage();
    while (i < at) {
        prev = i;
        i += (IsLeadByte(cp, (unsigned char)s[i]) && i + 1 < s.size()) ? 2 : 1;
    }
    return prev;
}

size_t NextChar(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    return std::min(s.size(), at + ((IsLeadByte(AnsiCodePage(), (unsigned char)s[at]) && at + 1 < s.size()) ? 2 : 1));
}

void Changed(Window* w) {
    TraceTextChange(w);
    WindowChanged(w);
    NotifyParent(w, EN_UPDATE);
    if (GetWindow(w->handle)) NotifyParent(w, EN_CHANGE);
}

LRESULT EditProc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    std::string& t = w->text;
    size_t caret = std::min(size_t(std::max(w->caret, 0)), t.size());
    switch (msg) {
        case WM_SETTEXT: {
            std::string s = lp ? reinterpret_cast<const char*>(lp) : "";
            if (int(s.size()) > w->limit) s.resize(size_t(w->limit));
            t = s;
            w->caret = 0;
            w->scroll = 0;
            TraceTextChange(w);
            WindowChanged(w);
            NotifyParent(w, EN_CHANGE);  // a text set from outside is a change all the same
            return TRUE;
        }
        case WM_SETFOCUS:
            w->caret = int(t.size());
            WindowChanged(w);
            return 0;
        case EM_LIMITTEXT:
            w->limit = wp ? int(std::min<WPARAM>(wp, 0x7FFFFFFE)) : 0x7FFFFFFE;
            return 0;
        case EM_SETSEL:
            w->caret = int(std::min<size_t>(t.size(), size_t(LONG(lp) < 0 ? t.size() : size_t(lp))));
            WindowChanged(w);
            return 0;
        case WM_KEYDOWN:
            switch (wp) {
                case VK_LEFT: w->caret = int(caret ? PreviousChar(t, caret) : 0); break;
                case VK_RIGHT: w->caret = int(NextChar(t, caret)); break;
                case VK_HOME: w->caret = 0; break;
                case VK_END: w->caret = int(t.size()); break;
                case VK_DELETE:
                    if (caret < t.size()) {
                        t.erase(caret, NextChar(t, caret) - caret);
                        Changed(w);
                    }
                    return 0;
                default: return 0;
            }
            WindowChanged(w);
            return 0;
        case WM_CHAR: {
            unsigned char c = (unsigned char)wp;
            if (c == VK_BACK) {
                if (caret > 0) {
                    size_t p = PreviousChar(t, caret);
                    t.erase(p, caret - p);
                    w->caret = int(p);
                    Changed(w);
                }
                return 0;
            }
            if (c < 0x20 || c == 0x7F) return 0;
            if (int(t.size()) >= w->limit) return 0;
            t.insert(caret, 1, char(c));
            w->caret = int(caret + 1);
            Changed(w);
            return 0;
        }
        default:
            return DefaultWindowProc(w, msg, wp, lp);
    }
}

struct Register {
    Register() { RegisterWindowClass("Edit", ControlKind::Edit, EditProc); }
} g_register;

}  // namespace
}  // namespace w32
