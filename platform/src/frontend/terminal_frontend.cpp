// The terminal front end: ncurses shows the character-cell screen that the painter draws, and
// keys, pastes and the mouse become dialog input. Only a terminal that can place its cursor is
// taken. Colours unless NO_COLOR is set, with other attributes where the terminal cannot combine
// underline or dim with colour; wide characters in two cells; a notice instead of a window that
// the terminal is too small for; the common xterm/VT key sequences that the terminal description
// may lack; input decoded in the locale's encoding (UTF-8 in the C locale), a byte that makes no
// character answered at once; bracketed paste; frames in the terminal's line-drawing characters;
// the cursor on the focused control; windows re-centred when the terminal is resized; the bell for
// MessageBeep; typed-ahead input dropped on request; the terminal given back by Restore, with an
// error box's text repeated on standard error, and by the signal handlers (terminal_signals.h),
// and taken again when the process is continued after Ctrl+Z.
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>

#include "cells.h"
#include "font.h"
#include "front_ends.h"
#include "host/codepage.h"
#include "painter.h"
#include "terminal_signals.h"
#include "user32/dialog_input.h"
#include "user32/dialog_state.h"

namespace w32 {
namespace {

bool HasString(const char* cap) {
    char* s = tigetstr(cap);
    return s && s != reinterpret_cast<char*>(-1) && *s;
}

// What the terminal description says about the terminal, read before ncurses takes it over.
struct TerminalTraits {
    bool addressable = false;  // it can move its cursor (cup)
    bool canDim = false;
    bool canUnderline = false;
    int noColourVideo = 0;  // ncv: attributes that do not combine with colour
};

// Reads the traits of the terminal that ncurses has just taken; answers false with the reason
// when it cannot show a dialog.
bool ReadTraits(TerminalTraits* t, std::string* why) {
    const char* term = std::getenv("TERM");
    t->addressable = HasString("cup") && tigetflag("hc") <= 0;
    t->canDim = HasString("dim");
    t->canUnderline = HasString("smul");
    int ncv = tigetnum("ncv");
    t->noColourVideo = ncv > 0 ? ncv : 0;
    if (!t->addressable) {
        *why = std::string("no dialog can be shown: the terminal (TERM=") + (term ? term : "") +
               ") cannot place its cursor; use a terminal with cursor addressing";
        return false;
    }
    return true;
}

constexpr int kNcvUnderline = 2, kNcvDim = 16;
// How long the rest of a key sequence or of a character may take to come.
constexpr int kSequenceMs = 100;

// ncurses is linked into the program, with the terminal database folders of the distribution it
// was built on (/etc/terminfo, /lib/terminfo, /usr/share/terminfo). Others keep the database
// elsewhere; unless the user has chosen the folders, those places are searched too, for this one
// look-up only: the variable is not left behind for the programs this one starts.
SCREEN* NewTerminalScreen() {
    static const char kFolders[] =
        "/etc/terminfo:/lib/terminfo:/usr/share/terminfo:/usr/lib/terminfo:/usr/share/lib/terminfo:"
        "/usr/local/share/terminfo:/run/current-system/sw/share/terminfo";
    bool chosen = std::getenv("TERMINFO_DIRS") != nullptr;
    if (!chosen) ::setenv("TERMINFO_DIRS", kFolders, 1);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!chosen) ::unsetenv("TERMINFO_DIRS");
    return screen;
}

class TerminalFrontEnd : public FrontEnd {
public:
    bool Start(std::string* why) {
        std::setlocale(LC_ALL, "");
        const char* codeset = nl_langinfo(CODESET);
        style_.unicode = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
        asciiLocale_ = !codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
                       std::strcmp(codeset, "US-ASCII") == 0;
        const char* noColour = std::getenv("NO_COLOR");
        const char* term = std::getenv("TERM");
        if (!term || !*term) {
            *why = "no dialog can be shown: TERM is not set";
            return false;
        }
        // The modes to give the terminal back in, and the handlers in place before ncurses would
        // install its own.
        haveShellModes_ = ::tcgetattr(STDIN_FILENO, &shellModes_) == 0;
        InstallTerminalSignals();
        screen_ = NewTerminalScreen();
        if (!screen_) {
            *why = std::string("no dialog can be shown: the terminal (TERM=") + term + ") is not known to ncurses";
            return false;
        }
        if (!ReadTraits(&traits_, why)) {
            // Nothing has been drawn yet; the terminal is left as it was.
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
            return false;
        }
        started_ = true;
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(100);  // a key sequence split by a busy machine or a slow link still reads as one
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON_SHIFT, nullptr);
        mouseinterval(0);
        style_.colour = !(noColour && *noColour) && has_colors();
        if (style_.colour) {
            start_color();
            use_default_colors();
        }
        layoutCols_ = COLS;
        layoutRows_ = LINES;
        WatchTerminalResizes();
        MouseSequences();
        ArmSignals();
        return true;
    }

    const char* Name() const override { return "terminal"; }
    int Columns() const override { return started_ && !ended_ ? COLS : 80; }
    int Rows() const override { return started_ && !ended_ ? LINES : 24; }

    void Redraw() override {
        if (!started_ || ended_) return;
        if (TakeContinued()) Retake();
        Screen s(COLS, LINES);
        // The window on top must fit whole; one that sticks out of the screen is brought into view.
        tooSmall_ = false;
        if (Window* top = TopShownWindow()) {
            CellRect r = WindowCells(top);
            if (r.cols > COLS || r.rows > LINES) {
                tooSmall_ = true;
                ShowSizeNotice(top, r);
                return;
            }
            s.SetOrigin(Into(r.col, r.cols, COLS), Into(r.row, r.rows, LINES));
        }
        PaintScreen(s, style_);
        for (int r = 0; r < s.Rows(); ++r)
            for (int c = 0; c < s.Columns(); ++c) {
                const Cell* cell = s.Shown(c, r);
                wchar_t wch[2] = {wchar_t(cell->ch), 0};
                if (cell->ch == kWideTail) {
                    // The wide character before took this cell too, unless this terminal draws it
                    // narrow: then the cell is blanked rather than left with what it held.
                    const Cell* head = s.Shown(c - 1, r);
                    if (head && Shows(head->ch) && ::wcwidth(wchar_t(head->ch)) == 2) continue;
                    wch[0] = L' ';
                }
                short pair = 0;
                attr_t attr = Attributes(*cell, &pair);
                cchar_t cc;
                if (const cchar_t* line = Shows(wch[0]) ? nullptr : LineDrawing(wch[0])) {
                    // The terminal's own line-drawing set (ncurses gives + - | where it has none).
                    wchar_t glyph[CCHARW_MAX + 1] = {0};
                    attr_t alt = 0;
                    short ignored = 0;
                    getcchar(line, glyph, &alt, &ignored, nullptr);
                    setcchar(&cc, glyph, attr | (alt & A_ALTCHARSET), pair, nullptr);
                } else {
                    if (!Shows(wch[0])) wch[0] = L'?';
                    setcchar(&cc, wch, attr, pair, nullptr);
                }
                mvadd_wch(r, c, &cc);
            }
        int cursorCol = s.cursorCol - s.OriginColumn(), cursorRow = s.cursorRow - s.OriginRow();
        if (s.cursorCol >= 0 && cursorCol >= 0 && cursorCol < COLS && cursorRow >= 0 && cursorRow < LINES) {
            curs_set(1);
            move(cursorRow, cursorCol);
        } else {
            curs_set(0);
        }
        originCol_ = s.OriginColumn();
        originRow_ = s.OriginRow();
        refresh();
        AskForBracketedPaste();
        ArmSignals();
    }

    bool NextAction(Window* modal) override {
        if (ended_) return false;
        for (int failures = 0; failures < 100;) {
            Input in = Next(-1);
            if (in.kind == InputKind::Woken) {
                // Continued after a stop (the terminal is taken again and redrawn), or resized
                // (ncurses answers KEY_RESIZE next).
                if (TakeContinued()) {
                    Retake();
                    Redraw();
                }
                continue;
            }
            if (in.kind == InputKind::None) {
                ++failures;
                continue;
            }
            if (in.kind == InputKind::Key && in.value == KEY_RESIZE) {
                Recentre();
                Redraw();
                continue;
            }
            // A window the terminal cannot show whole takes no input: nothing is done blind.
            if (tooSmall_) {
                if (in.kind == InputKind::Key && in.value == KEY_MOUSE) {
                    MEVENT ev;
                    getmouse(&ev);
                }
                Bell();
                continue;
            }
            switch (in.kind) {
                case InputKind::Key:
                    if (Special(modal, int(in.value))) return true;
                    break;
                case InputKind::Char:
                    if (Character(modal, in.value)) return true;
                    break;
                case InputKind::Byte:
                    if (EightBitKey(modal, in.value)) return true;
                    break;
                default: break;
            }
        }
        return false;  // the terminal is gone
    }

    // In cells, as the painter lays the text out: a wide character takes two.
    int TextWidth(const std::string& ansi) const override { return PixelsForCharacters(TextCells(AnsiToUtf8(ansi))); }
    bool EditRunFits(const Window* edit, const std::string& ansiRun) const override {
        return EditRunFitsCells(edit, ansiRun);
    }
    int ListLinesShown(const Window* list) const override { return ListLinesInCells(list); }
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
        if (!started_ || ended_) return;
        flushinp();
        unread_ = Input();
    }

    void KeepAfterRestore(const std::string& utf8) override {
        if (!started_ || ended_) return;
        kept_.push_back(utf8);
        ArmSignals();
    }

    void Restore() override {
        if (!started_ || ended_) return;
        ended_ = true;
        DisarmTerminalRestore();
        if (bracketedPaste_) Write("\033[?2004l");
        curs_set(1);
        endwin();
        // What must stay readable once the dialogs are gone (the error box) is written where the
        // user will still see it.
        for (const std::string& text : kept_) std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }

private:
    static void Write(const char* s) {
        size_t n = std::strlen(s);
        while (n > 0) {
            ssize_t w = ::write(STDOUT_FILENO, s, n);
            if (w <= 0) return;
            s += w;
            n -= size_t(w);
        }
    }

    // A paste then arrives bracketed, so that it is text and never keys (terminals without the
    // mode ignore the request). Sent once the screen is up, after what ncurses has written, and
    // again whenever the terminal is taken back (the shell turns the mode off while it runs `fg`).
    void AskForBracketedPaste() {
        if (bracketedPaste_) return;
        bracketedPaste_ = true;
        Write("\033[?2004h");
    }

    // How the terminal turns mouse reports on and off, as ncurses asks for them: the terminal
    // description's XM string, else the xterm protocol where the terminal reports the mouse so.
    void MouseSequences() {
        const char* xm = tigetstr("XM");
        const char* kmous = tigetstr("kmous");
        if (xm && xm != reinterpret_cast<char*>(-1) && *xm) {
            const char* on = tiparm(xm, 1);
            mouseOn_ = on ? on : "";
            const char* off = tiparm(xm, 0);
            mouseOff_ = off ? off : "";
        } else if (kmous && kmous != reinterpret_cast<char*>(-1) && std::strncmp(kmous, "\033[", 2) == 0) {
            mouseOn_ = "\033[?1000h";
            mouseOff_ = "\033[?1000l";
        }
    }

    static std::string Capability(const char* name) {
        const char* v = tigetstr(name);
        return v && v != reinterpret_cast<char*>(-1) ? v : "";
    }

    // Prepares what a signal handler writes to give the terminal back, from the state of now:
    // any sequence cut short by the signal cancelled, mouse reports, bracketed paste and the
    // keypad's application mode off, plain attributes, the cursor shown on the bottom line, the
    // normal screen; and the kept text for standard error.
    void ArmSignals() {
        if (!haveShellModes_) return;
        std::string bytes = "\030" + mouseOff_;
        if (bracketedPaste_) bytes += "\033[?2004l";
        bytes += Capability("rmkx") + Capability("sgr0") + Capability("cnorm");
        std::string cup = Capability("cup");
        if (!cup.empty())
            if (const char* at = tiparm(cup.c_str(), LINES - 1, 0)) bytes += at;
        bytes += Capability("rmcup");
        std::string text;
        for (const std::string& t : kept_) text += t + "\n";
        if (bytes == armedBytes_ && text == armedText_) return;
        armedBytes_ = bytes;
        armedText_ = text;
        ArmTerminalRestore(bytes, shellModes_, text);
    }

    // After the process was stopped and continued: the handler gave the terminal back, and the
    // shell may have changed its modes since. ncurses leaves and takes the terminal again (its
    // modes, the alternate screen, the keypad, the mouse), the screen is drawn anew and bracketed
    // paste asked for again. In the background (`bg`) nothing is done: `fg` continues it again.
    void Retake() {
        if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
        endwin();
        clearok(curscr, TRUE);
        refresh();
        bracketedPaste_ = false;
        AskForBracketedPaste();
    }

    // Whether the terminal's character set has the character: every one in UTF-8, else those that
    // the locale's character set can encode (a Latin-1 terminal shows "Société").
    bool Shows(char32_t ch) const {
        if (style_.unicode || ch < 0x7F) return true;
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        return std::wcrtomb(bytes, wchar_t(ch), &state) != size_t(-1);
    }

    // The terminal changed its size: every window moves by as much as the screen's middle did, so
    // that the windows centred on it (all of ours: the dialogs, the message boxes, the browser on
    // its owner) stay centred, after a shrink as after a growth.
    void Recentre() {
        int dx = (PixelsFromColumns(COLS) - PixelsFromColumns(layoutCols_)) / 2;
        int dy = (PixelsFromRows(LINES) - PixelsFromRows(layoutRows_)) / 2;
        layoutCols_ = COLS;
        layoutRows_ = LINES;
        if (dx == 0 && dy == 0) return;
        for (Window* w : TopLevelWindows())
            SetWindowPos(w->handle, nullptr, w->rect.left + dx, w->rect.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The ncurses character for a frame's line-drawing character, or null for other characters.
    static const cchar_t* LineDrawing(wchar_t ch) {
        switch (ch) {
            case L'\u2500': return WACS_HLINE;
            case L'\u2502': return WACS_VLINE;
            case L'\u250c': return WACS_ULCORNER;
            case L'\u2510': return WACS_URCORNER;
            case L'\u2514': return WACS_LLCORNER;
            case L'\u2518': return WACS_LRCORNER;
            default: return nullptr;
        }
    }

    // The first cell of the layout to show so that a window of `size` cells at `at` lies inside
    // `screen` cells (0 when it does already).
    static int Into(int at, int size, int screen) {
        int origin = 0;
        if (at + size > screen) origin = at + size - screen;
        if (at < origin) origin = at;
        return origin;
    }

    void ShowSizeNotice(const Window* top, const CellRect& r) {
        erase();
        std::string caption = AnsiToUtf8(top->text);
        std::string text = "The window \"" + caption + "\" needs a terminal of at least " + std::to_string(r.cols) +
                           "x" + std::to_string(r.rows) + " cells; this one is " + std::to_string(COLS) + "x" +
                           std::to_string(LINES) + ". Make the terminal larger to go on (Ctrl+C ends the program).";
        // Word-wrapped to the screen, centred.
        std::vector<std::string> lines;
        std::string line;
        size_t i = 0;
        while (i < text.size()) {
            size_t sp = text.find(' ', i);
            std::string word = text.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
            i = sp == std::string::npos ? text.size() : sp + 1;
            if (!line.empty() && TextCells(line) + 1 + TextCells(word) > COLS) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        if (!line.empty()) lines.push_back(line);
        int row = std::max(0, (LINES - int(lines.size())) / 2);
        for (const std::string& l : lines) {
            if (row >= LINES) break;
            Screen one(COLS, 1);
            one.Put(std::max(0, (COLS - TextCells(l)) / 2), 0, l, COLS, Cell());
            for (int c = 0; c < COLS; ++c) {
                const Cell* cell = one.At(c, 0);
                if (cell->ch == kWideTail) continue;
                wchar_t wch[2] = {Shows(cell->ch) ? wchar_t(cell->ch) : L'?', 0};
                cchar_t cc;
                setcchar(&cc, wch, A_BOLD, 0, nullptr);
                mvadd_wch(row, c, &cc);
            }
            ++row;
        }
        curs_set(0);
        refresh();
        AskForBracketedPaste();
        ArmSignals();
    }

    // The curses attributes and colour pair of a cell. Eight-colour terminals show the bright
    // colours bold (and the grey of disabled text dim where dim combines with colour); a terminal
    // that cannot underline (in colour) shows a mnemonic in another colour or bold instead, and
    // one that cannot dim keeps disabled text apart by its colour or, without colour, by not
    // being bold.
    attr_t Attributes(const Cell& cell, short* pair) {
        attr_t attr = A_NORMAL;
        Colour fg = cell.fg, bg = cell.bg;
        bool colour = style_.colour;
        bool underline = cell.underline, dim = cell.dim, bold = cell.bold;
        if (underline && (!traits_.canUnderline || (colour && (traits_.noColourVideo & kNcvUnderline)))) {
            underline = false;
            if (colour) fg = (bg == Colour::Blue || bg == Colour::BrightBlack) ? Colour::BrightYellow : Colour::Red;
            else bold = true;
        }
        if (dim && (!traits_.canDim || (colour && (traits_.noColourVideo & kNcvDim)))) dim = false;
        if (colour && COLORS < 16) {
            if (fg == Colour::BrightBlack && dim) fg = Colour::Black;  // grey: dim black
            else if (fg != Colour::Default && int(fg) >= 8) bold = true;
        }
        if (dim) bold = false;
        if (cell.reverse) attr |= A_REVERSE;
        if (bold) attr |= A_BOLD;
        if (underline) attr |= A_UNDERLINE;
        if (dim) attr |= A_DIM;
        *pair = Pair(fg, bg);
        return attr;
    }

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

    bool Key(Window* modal, KeyName k, bool shift = false) {
        KeyPress p;
        p.key = k;
        p.shift = shift;
        DialogKey(modal, p);
        return true;
    }

    bool Typed(Window* modal, char ch, bool alt) {
        KeyPress p;
        p.key = KeyName::Char;
        p.ch = ch;
        p.alt = alt;
        DialogKey(modal, p);
        return true;
    }

    bool Special(Window* modal, int code) {
        switch (code) {
            case KEY_BTAB: return Key(modal, KeyName::ShiftTab);
            case KEY_ENTER: return Key(modal, KeyName::Enter);
            case KEY_UP: return Key(modal, KeyName::Up);
            case KEY_DOWN: return Key(modal, KeyName::Down);
            case KEY_LEFT: return Key(modal, KeyName::Left);
            case KEY_RIGHT: return Key(modal, KeyName::Right);
            case KEY_HOME: return Key(modal, KeyName::Home);
            case KEY_END: return Key(modal, KeyName::End);
            case KEY_SLEFT: return Key(modal, KeyName::Left, true);
            case KEY_SRIGHT: return Key(modal, KeyName::Right, true);
            case KEY_SHOME: return Key(modal, KeyName::Home, true);
            case KEY_SEND: return Key(modal, KeyName::End, true);
            case KEY_PPAGE: return Key(modal, KeyName::PageUp);
            case KEY_NPAGE: return Key(modal, KeyName::PageDown);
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
        int col = ev.x + originCol_, row = ev.y + originRow_;
        Hit hit = HitTest(col, row);
        if (ev.bstate & BUTTON1_CLICKED) {
            // Down and up read together, which ncurses reports as one click.
            MEVENT down = ev, up = ev;
            down.bstate = BUTTON1_PRESSED | (ev.bstate & BUTTON_SHIFT);
            up.bstate = BUTTON1_RELEASED;
            Mouse(modal, down);
            HWND h = modal->handle;
            if (GetWindow(h) && IsRunning(modal)) Mouse(modal, up);
            return true;
        }
        if (ev.bstate & BUTTON1_PRESSED) {
            if (hit.top != modal) {
                beep();  // a click outside the modal window, as Windows answers it
                return false;
            }
            if (hit.kind == HitKind::CloseBox) PressCloseBox(modal);
            else if (hit.kind == HitKind::Control && DoubleClick(hit))
                DeliverMessage(hit.control, WM_LBUTTONDBLCLK, 0, MAKELPARAM(hit.cellX, hit.cellY));
            else if (hit.kind == HitKind::Control)
                PointerDown(hit.control, PointerX(hit.control, col, hit), hit.cellY, (ev.bstate & BUTTON_SHIFT) != 0);
            else return false;
            return true;
        }
        if (ev.bstate & BUTTON1_RELEASED) {
            Window* held = PointerCapture();
            if (!held) return false;
            PointerUp(hit.top == modal ? hit.control : nullptr, PointerX(held, col, hit), hit.cellY);
            return true;
        }
        return false;
    }

    // Whether a press on the tree is the second of a double-click: on the same line of the same
    // tree as the press before, within the double-click time (half a second, Windows' own).
    bool DoubleClick(const Hit& hit) {
        auto now = std::chrono::steady_clock::now();
        bool twice = hit.control->Kind() == ControlKind::Tree && hit.control->handle == lastPress_ &&
                     hit.cellY == lastPressLine_ && now - lastPressTime_ < std::chrono::milliseconds(500);
        lastPress_ = twice ? nullptr : hit.control->handle;  // a third click starts anew
        lastPressLine_ = hit.cellY;
        lastPressTime_ = now;
        return twice;
    }

    // Where in a control the pointer is, as the control takes it: a field's byte offset under the
    // column (also left or right of the field), else the cell inside the control.
    static int PointerX(Window* control, int col, const Hit& hit) {
        if (control->Kind() == ControlKind::Edit) return EditOffsetAtColumn(control, col);
        return hit.control == control ? hit.cellX : 0;
    }

    // What the terminal sent: a key that ncurses read from a sequence (KEY_*), a character, a byte
    // that makes no character in the locale's encoding, or nothing within the time given; or a
    // signal woke the wait.
    enum class InputKind { None, Key, Char, Byte, Woken };
    struct Input {
        InputKind kind = InputKind::None;
        wint_t value = 0;
    };

    // One byte or key code from ncurses, waiting at most `ms`, or ERR. With -1 it waits until one
    // comes, or answers kWoken when a signal handler wrote to the pipe (the process was continued,
    // the terminal resized); ERR then means the terminal is gone.
    static constexpr int kWoken = -2;
    static int Raw(int ms) {
        if (ms >= 0) {
            timeout(ms);
            return wgetch(stdscr);
        }
        // Readable without a byte for ncurses again and again: the terminal is gone.
        for (int idle = 0; idle < 100; ++idle) {
            // What ncurses holds already comes first; otherwise wait for the terminal or the pipe.
            timeout(0);
            int c = wgetch(stdscr);
            if (c != ERR) return c;
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {TerminalSignalFd(), POLLIN, 0}};
            int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR) return kWoken;
                return ERR;
            }
            if (fds[1].revents & POLLIN) return kWoken;
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return ERR;  // hung up
        }
        return ERR;
    }

    // Decodes the bytes of one character: 1 with the character, 0 when more bytes may complete it,
    // -1 when no bytes can. A terminal in the C locale is read as UTF-8 (what most terminals
    // send), others by their locale's encoding.
    int Decode(const unsigned char* b, size_t n, char32_t* out) const {
        if (!asciiLocale_) {
            std::mbstate_t state{};
            wchar_t wc = 0;
            size_t r = std::mbrtowc(&wc, reinterpret_cast<const char*>(b), n, &state);
            if (r == size_t(-2)) return 0;
            if (r == size_t(-1) || r != n) return -1;
            *out = char32_t(wc);
            return 1;
        }
        size_t need = b[0] >= 0xC2 && b[0] <= 0xDF ? 2 : b[0] >= 0xE0 && b[0] <= 0xEF ? 3 : b[0] >= 0xF0 && b[0] <= 0xF4 ? 4 : 0;
        if (need == 0) return -1;
        char32_t cp = b[0] & (0x7F >> need);
        for (size_t i = 1; i < n; ++i) {
            // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
            unsigned lo = 0x80, hi = 0xBF;
            if (i == 1 && b[0] == 0xE0) lo = 0xA0;
            if (i == 1 && b[0] == 0xED) hi = 0x9F;
            if (i == 1 && b[0] == 0xF0) lo = 0x90;
            if (i == 1 && b[0] == 0xF4) hi = 0x8F;
            if (b[i] < lo || b[i] > hi) return -1;
            cp = cp << 6 | (b[i] & 0x3F);
        }
        if (n < need) return 0;
        *out = cp;
        return 1;
    }

    // The next input, waiting at most `ms` for its first byte (-1: until one comes) and a short
    // while for each further byte of a character. A byte that cannot start a character, or whose
    // character never completes, is answered alone at once; the bytes read after it are read again.
    Input Next(int ms) {
        if (unread_.kind != InputKind::None) {
            Input in = unread_;
            unread_ = Input();
            return in;
        }
        int c = Raw(ms);
        if (c == kWoken) return {InputKind::Woken, 0};
        if (c == ERR) return {};
        if (c >= KEY_MIN) return {InputKind::Key, wint_t(c)};
        if (c < 0x80) return {InputKind::Char, wint_t(c)};
        unsigned char bytes[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
        size_t n = 0;
        bytes[n++] = (unsigned char)c;
        int after = ERR;  // a key code that came where a byte was due
        for (;;) {
            char32_t ch = 0;
            int r = Decode(bytes, n, &ch);
            if (r > 0) return {InputKind::Char, wint_t(ch)};
            if (r < 0 || n == sizeof bytes) break;
            int more = Raw(kSequenceMs);
            if (more == ERR) break;
            if (more >= KEY_MIN) {
                after = more;
                break;
            }
            bytes[n++] = (unsigned char)more;
        }
        if (after != ERR) ungetch(after);
        for (size_t i = n; i-- > 1;) ungetch(bytes[i]);
        return {InputKind::Byte, wint_t(bytes[0])};
    }

    // The next character of an escape sequence, or 0 when none comes within a short while (a key
    // code or a stray byte there ends the sequence too).
    wint_t SequenceChar(int ms = kSequenceMs) {
        Input in = Next(ms);
        return in.kind == InputKind::Char ? in.value : 0;
    }

    // After Escape: Escape alone, Alt+key (Escape and the key), or a key sequence that the
    // terminal description does not know: the common xterm and VT ones are recognised here, so
    // that Shift+Tab, Home, End, Delete and the keypad work whatever TERM says; others are skipped
    // whole rather than taken as typing. A bracketed paste is collected and pasted.
    bool Escape(Window* modal) {
        Input in = Next(kSequenceMs);
        if (in.kind == InputKind::Char) {
            wint_t next = in.value;
            if (next == L'[') return Csi(modal);
            if (next == L'O') return Ss3(modal, SequenceChar());
            if (next > 32 && next < 127) return Typed(modal, char(next), true);
            if (next == 27) return Key(modal, KeyName::Escape);
        }
        if (in.kind != InputKind::None) unread_ = in;  // Escape alone, and then that input
        return Key(modal, KeyName::Escape);
    }

    bool Csi(Window* modal) {
        std::string params;
        wint_t c;
        for (;;) {
            c = SequenceChar();
            if (c == 0) return false;
            if (c >= 0x40 && c <= 0x7E) break;
            if (params.size() < 32) params.push_back(char(c));
        }
        // "1;2" and the like: the key's number and its modifiers (2: Shift).
        int number = std::atoi(params.c_str());
        size_t semi = params.find(';');
        int modifiers = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
        bool shift = modifiers > 1 && ((modifiers - 1) & 1);
        switch (c) {
            case L'A': return Key(modal, KeyName::Up);
            case L'B': return Key(modal, KeyName::Down);
            case L'C': return Key(modal, KeyName::Right, shift);
            case L'D': return Key(modal, KeyName::Left, shift);
            case L'H': return Key(modal, KeyName::Home, shift);
            case L'F': return Key(modal, KeyName::End, shift);
            case L'Z': return Key(modal, KeyName::ShiftTab);
            case L'~':
                switch (number) {
                    case 1:
                    case 7: return Key(modal, KeyName::Home, shift);
                    case 4:
                    case 8: return Key(modal, KeyName::End, shift);
                    case 3: return Key(modal, KeyName::Delete);
                    case 5: return Key(modal, KeyName::PageUp);
                    case 6: return Key(modal, KeyName::PageDown);
                    case 200: return Paste(modal);
                    default: return false;
                }
            default: return false;
        }
    }

    // Application cursor and keypad keys: ESC O and one character.
    bool Ss3(Window* modal, wint_t c) {
        switch (c) {
            case L'A': return Key(modal, KeyName::Up);
            case L'B': return Key(modal, KeyName::Down);
            case L'C': return Key(modal, KeyName::Right);
            case L'D': return Key(modal, KeyName::Left);
            case L'H': return Key(modal, KeyName::Home);
            case L'F': return Key(modal, KeyName::End);
            case L'M': return Key(modal, KeyName::Enter);
            case L'k': return Typed(modal, '+', false);
            case L'm': return Typed(modal, '-', false);
            case L'j': return Typed(modal, '*', false);
            case L'o': return Typed(modal, '/', false);
            case L'n': return Typed(modal, '.', false);
            case L'l': return Typed(modal, ',', false);
            default:
                if (c >= L'p' && c <= L'y') return Typed(modal, char('0' + (c - L'p')), false);
                return false;
        }
    }

    // The text between ESC [ 200 ~ and ESC [ 201 ~, given to the focused field as a paste.
    bool Paste(Window* modal) {
        static const std::u32string kEnd = U"\033[201~";
        std::u32string text;
        for (;;) {
            Input in = Next(1000);
            if (in.kind == InputKind::None) break;  // the end never came: what did come is still a paste
            if (in.kind != InputKind::Char) continue;  // a byte that makes no character is left out
            wint_t c = in.value;
            text.push_back(char32_t(c));
            if (text.size() >= kEnd.size() && text.compare(text.size() - kEnd.size(), kEnd.size(), kEnd) == 0) {
                text.resize(text.size() - kEnd.size());
                break;
            }
            if (text.size() > 65536) break;
        }
        std::string utf8;
        for (char32_t c : text) utf8 += CodePointToUtf8(c);
        PasteText(modal, Utf8ToAnsi(utf8));
        return true;
    }

    bool Character(Window* modal, wint_t ch) {
        switch (ch) {
            case L'\t': return Key(modal, KeyName::Tab);
            case L'\r':
            case L'\n': return Key(modal, KeyName::Enter);
            case L' ': return Key(modal, KeyName::Space);
            case 127:
            case 8: return Key(modal, KeyName::Backspace);
            case 27: return Escape(modal);
            default: break;
        }
        if (ch < 32) return false;
        // A terminal that sends Alt as the eighth bit gives Alt+letter as U+00C1 and the like. In a
        // field that is typed text (it may be the user's own letter); elsewhere, where a character
        // would do nothing, it is the mnemonic.
        Window* focus = FocusIn(modal);
        bool inField = focus && focus->Kind() == ControlKind::Edit;
        if (ch >= 0xA0 && ch <= 0xFF && !inField && std::isalnum(int(ch & 0x7F)))
            return Typed(modal, char(ch & 0x7F), true);
        std::string ansi = Utf8ToAnsi(CodePointToUtf8(char32_t(ch)));
        for (char b : ansi) Typed(modal, b, false);
        return true;
    }

    // A byte that makes no character. A terminal that sends Alt as the eighth bit sends Alt+B as
    // 0xE2: outside a field that is the mnemonic; anything else is dropped, and the keys after it
    // are read as they come.
    bool EightBitKey(Window* modal, wint_t byte) {
        Window* focus = FocusIn(modal);
        bool inField = focus && focus->Kind() == ControlKind::Edit;
        if (!inField && std::isalnum(int(byte & 0x7F))) return Typed(modal, char(byte & 0x7F), true);
        return false;
    }

    SCREEN* screen_ = nullptr;
    bool started_ = false;
    bool ended_ = false;
    bool tooSmall_ = false;
    bool bracketedPaste_ = false;
    bool asciiLocale_ = false;  // the C locale: input is read as UTF-8
    Input unread_;              // an input read too far, answered next
    int originCol_ = 0, originRow_ = 0;
    TerminalTraits traits_;
    PaintStyle style_;
    std::map<std::pair<Colour, Colour>, short> pairs_;
    int nextPair_ = 1;
    std::vector<std::string> kept_;
    int layoutCols_ = 0, layoutRows_ = 0;  // the screen size the windows were placed for
    termios shellModes_{};
    bool haveShellModes_ = false;
    std::string mouseOn_, mouseOff_;
    std::string armedBytes_, armedText_;  // what the signal handlers were last given
    std::chrono::steady_clock::time_point lastBell_{};
    HWND lastPress_ = nullptr;  // the control of the last mouse press, its line and time
    int lastPressLine_ = 0;
    std::chrono::steady_clock::time_point lastPressTime_{};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(std::string* why) {
    auto fe = std::make_unique<TerminalFrontEnd>();
    if (!fe->Start(why)) return nullptr;
    return fe;
}

}  // namespace w32
