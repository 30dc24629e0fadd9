// The terminal front end: ncurses shows the character-cell screen that the painter draws, and
// keys and mouse clicks become dialog input. Colours unless NO_COLOR is set; the bell for
// MessageBeep; typed-ahead input dropped on request; the terminal given back by Restore.
#include <curses.h>
#include <langinfo.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>

#include "cells.h"
#include "font.h"
#include "front_ends.h"
#include "host/codepage.h"
#include "painter.h"
#include "user32/dialog_input.h"

namespace w32 {
namespace {

class TerminalFrontEnd : public FrontEnd {
public:
    bool Start(std::string* why) {
        std::setlocale(LC_ALL, "");
        const char* codeset = nl_langinfo(CODESET);
        style_.unicode = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        const char* noColour = std::getenv("NO_COLOR");
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            *why = "no dialog can be shown: the terminal (TERM) is not known to ncurses";
            return false;
        }
        started_ = true;
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON_SHIFT, nullptr);
        mouseinterval(0);
        style_.colour = !(noColour && *noColour) && has_colors();
        if (style_.colour) {
            start_color();
            use_default_colors();
        }
        return true;
    }

    const char* Name() const override { return "terminal"; }
    int Columns() const override { return started_ && !ended_ ? COLS : 80; }
    int Rows() const override { return started_ && !ended_ ? LINES : 24; }

    void Redraw() override {
        if (!started_ || ended_) return;
        Screen s(COLS, LINES);
        PaintScreen(s, style_);
        for (int r = 0; r < s.Rows(); ++r)
            for (int c = 0; c < s.Columns(); ++c) {
                const Cell* cell = s.At(c, r);
                attr_t attr = A_NORMAL;
                if (cell->reverse) attr |= A_REVERSE;
                if (cell->bold) attr |= A_BOLD;
                if (cell->underline) attr |= A_UNDERLINE;
                wchar_t wch[2] = {wchar_t(cell->ch), 0};
                if (cell->ch == kWideTail) {
                    // The wide character before took this cell too, unless this terminal draws it
                    // narrow: then the cell is blanked rather than left with what it held.
                    const Cell* head = s.At(c - 1, r);
                    if (style_.unicode && head && ::wcwidth(wchar_t(head->ch)) == 2) continue;
                    wch[0] = L' ';
                }
                if (!style_.unicode && cell->ch > 0x7E) wch[0] = L'?';
                cchar_t cc;
                setcchar(&cc, wch, attr, Pair(cell->fg, cell->bg), nullptr);
                mvadd_wch(r, c, &cc);
            }
        if (s.cursorCol >= 0) {
            curs_set(1);
            move(s.cursorRow, s.cursorCol);
        } else {
            curs_set(0);
        }
        refresh();
    }

    bool NextAction(Window* modal) override {
        if (ended_) return false;
        for (int failures = 0; failures < 100;) {
            wint_t ch = 0;
            int kind = get_wch(&ch);
            if (kind == ERR) {
                ++failures;
                continue;
            }
            if (kind == KEY_CODE_YES) {
                if (Special(modal, int(ch))) return true;
                continue;
            }
            if (Character(modal, ch)) return true;
        }
        return false;  // the terminal is gone
    }

    int TextWidth(const std::string& ansi) const override {
        return PixelsForCharacters(int(AnsiToCodePoints(ansi).size()));
    }
    void Bell() override {
        if (!started_ || ended_) return;
        // The extraction beeps after every block it inflates: one ring per tenth of a second is heard
        // as well as a hundred, and never holds the run up.
        auto now = std::chrono::steady_clock::now();
        if (now - lastBell_ < std::chrono::milliseconds(100)) return;
        lastBell_ = now;
        beep();
    }

    void FlushTypeahead() override {
        if (started_ && !ended_) flushinp();
    }

    void Restore() override {
        if (!started_ || ended_) return;
        ended_ = true;
        curs_set(1);
        endwin();
    }

private:
    short Pair(Colour fg, Colour bg) {
        if (!style_.colour) return 0;
        auto key = std::make_pair(fg, bg);
        auto it = pairs_.find(key);
        if (it != pairs_.end()) return it->second;
        if (nextPair_ >= COLOR_PAIRS) return 0;
        auto colour = [](Colour c) -> short {
            if (c == Colour::Default) return -1;
            int v = int(c);
            return short(COLORS >= 16 ? v : v % 8);
        };
        short n = short(nextPair_++);
        init_pair(n, colour(fg), colour(bg));
        pairs_[key] = n;
        return n;
    }

    bool Key(Window* modal, KeyName k) {
        KeyPress p;
        p.key = k;
        DialogKey(modal, p);
        return true;
    }

    bool Special(Window* modal, int code) {
        switch (code) {
            case KEY_RESIZE: Redraw(); return false;
            case KEY_BTAB: return Key(modal, KeyName::ShiftTab);
            case KEY_ENTER: return Key(modal, KeyName::Enter);
            case KEY_UP: return Key(modal, KeyName::Up);
            case KEY_DOWN: return Key(modal, KeyName::Down);
            case KEY_LEFT: return Key(modal, KeyName::Left);
            case KEY_RIGHT: return Key(modal, KeyName::Right);
            case KEY_HOME: return Key(modal, KeyName::Home);
            case KEY_END: return Key(modal, KeyName::End);
            case KEY_BACKSPACE: return Key(modal, KeyName::Backspace);
            case KEY_DC: return Key(modal, KeyName::Delete);
            case KEY_MOUSE: {
                MEVENT ev;
                if (getmouse(&ev) != OK) return false;
                return Mouse(modal, ev);
            }
            default: return false;
        }
    }

    // A button acts when the mouse button goes up over it; a field takes the caret where it is
    // pressed and selects as far as it is released (Shift: extends the selection).
    bool Mouse(Window* modal, const MEVENT& ev) {
        Hit hit = HitTest(ev.x, ev.y);
        if (ev.bstate & BUTTON1_PRESSED) {
            if (hit.top != modal) {
                beep();  // a click outside the modal window, as Windows answers it
                return false;
            }
            if (hit.kind == HitKind::CloseBox) PressCloseBox(modal);
            else if (hit.kind == HitKind::Control) PointerDown(hit.control, PointerX(hit.control, ev.x, hit), hit.cellY, (ev.bstate & BUTTON_SHIFT) != 0);
            else return false;
            return true;
        }
        if (ev.bstate & BUTTON1_RELEASED) {
            Window* held = PointerCapture();
            if (!held) return false;
            PointerUp(hit.top == modal ? hit.control : nullptr, PointerX(held, ev.x, hit), hit.cellY);
            return true;
        }
        return false;
    }

    // Where in a control the pointer is, as the control takes it: a field's byte offset under the
    // column (also left or right of the field, for a drag), else the cell inside the control.
    static int PointerX(Window* control, int col, const Hit& hit) {
        if (control->Kind() == ControlKind::Edit) return EditOffsetAtColumn(control, col);
        return hit.control == control ? hit.cellX : 0;
    }

    bool Character(Window* modal, wint_t ch) {
        switch (ch) {
            case L'\t': return Key(modal, KeyName::Tab);
            case L'\r':
            case L'\n': return Key(modal, KeyName::Enter);
            case L' ': return Key(modal, KeyName::Space);
            case 127:
            case 8: return Key(modal, KeyName::Backspace);
            case 27: {
                // Escape alone, or Alt+key sent as Escape and the key.
                timeout(30);
                wint_t next = 0;
                int kind = get_wch(&next);
                if (kind == OK && (next == L'[' || next == L'O')) {
                    // A key sequence that the terminal description does not know: skip it whole
                    // rather than take its characters as typing.
                    wint_t part = 0;
                    while (get_wch(&part) == OK && !(part >= 0x40 && part <= 0x7E && part != L'[')) {
                    }
                    timeout(-1);
                    return false;
                }
                timeout(-1);
                if (kind == OK && next > 32 && next < 127) {
                    KeyPress p;
                    p.alt = true;
                    p.key = KeyName::Char;
                    p.ch = char(next);
                    DialogKey(modal, p);
                    return true;
                }
                return Key(modal, KeyName::Escape);
            }
            default: break;
        }
        if (ch < 32) return false;
        std::string utf8;
        char32_t c = char32_t(ch);
        utf8 = CodePointToUtf8(c);
        std::string ansi = Utf8ToAnsi(utf8);
        for (char b : ansi) {
            KeyPress p;
            p.key = KeyName::Char;
            p.ch = b;
            DialogKey(modal, p);
        }
        return true;
    }

    SCREEN* screen_ = nullptr;
    bool started_ = false;
    bool ended_ = false;
    PaintStyle style_;
    std::map<std::pair<Colour, Colour>, short> pairs_;
    int nextPair_ = 1;
    std::chrono::steady_clock::time_point lastBell_{};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(std::string* why) {
    auto fe = std::make_unique<TerminalFrontEnd>();
    if (!fe->Start(why)) return nullptr;
    return fe;
}

}  // namespace w32
