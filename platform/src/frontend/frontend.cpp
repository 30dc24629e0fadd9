// Choosing the front end on first use: W32_SCRIPT first; W32_FRONTEND=desktop|terminal forces one
// (one that cannot start leaves the run with none, and says why); otherwise the desktop when
// WAYLAND_DISPLAY or DISPLAY is set and the display opens, else a terminal on standard input and
// output, else none. The terminal is given back on every way out: the end of the process, exit()
// after the error box, and (by the terminal front end's handlers) SIGTERM, SIGHUP, SIGINT and
// SIGQUIT.
#include "frontend.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cells.h"
#include "font.h"
#include "front_ends.h"
#include "render_edit.h"
#include "render_tree.h"
#include "host/machine.h"
#include "host/trace.h"
#include "host/waits.h"
#include "startup/startup.h"

namespace w32 {
namespace {

// The machine's choice of front end: a test that moves to another machine gets a new choice,
// with its own W32_SCRIPT.
struct FrontEndChoice {
    std::unique_ptr<FrontEnd> frontEnd;
    bool chosen = false;
    bool saidWhy = false;
    ~FrontEndChoice();
};
FrontEndChoice& Choice() { return Machine::Get().Context().Slot<FrontEndChoice>(); }

// The front end that the ways out of the process give the terminal back to, kept apart from the
// machine's lock.
std::atomic<FrontEnd*> g_live{nullptr};

void RestoreTerminal() {
    if (FrontEnd* fe = g_live.load()) fe->Restore();
}

FrontEndChoice::~FrontEndChoice() {
    if (frontEnd) {
        frontEnd->Restore();
        g_live.store(nullptr);
    }
}

void SayWhyOnce(const std::string& why) {
    FrontEndChoice& c = Choice();
    if (c.saidWhy) return;
    c.saidWhy = true;
    std::fprintf(stderr, "w32: %s\n", why.c_str());
    TraceEvent("frontend", {{"name", TraceValue::Utf8("none")}, {"reason", TraceValue::Utf8(why)}});
}

bool IsSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

std::unique_ptr<FrontEnd> StartTerminal(std::string* why) {
    if (!(::isatty(0) && ::isatty(1))) {
        *why = "no dialog can be shown in a terminal: standard input and output are not a terminal";
        return nullptr;
    }
    auto fe = MakeTerminalFrontEnd(why);
    if (fe) {
        // Signals are the terminal front end's own business (terminal_signals.h).
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            std::atexit(RestoreTerminal);
        }
    }
    return fe;
}

// Before the thread waits (a sync, a busy registry store), the live front end shows what it holds back.
void ShowHeldBackChanges() {
    if (FrontEnd* fe = g_live.load()) fe->BeforeWaiting();
}

void Choose() {
    FrontEndChoice& c = Choice();
    c.chosen = true;
    std::string why;
    const char* script = std::getenv("W32_SCRIPT");
    const char* forced = std::getenv("W32_FRONTEND");
    if (script && *script) {
        c.frontEnd = MakeScriptFrontEnd(script, &why);
    } else if (forced && *forced) {
        if (std::strcmp(forced, "desktop") == 0) c.frontEnd = MakeDesktopFrontEnd(&why);
        else if (std::strcmp(forced, "terminal") == 0) c.frontEnd = StartTerminal(&why);
        else why = std::string("no dialog can be shown: W32_FRONTEND names no front end (desktop or terminal): ") + forced;
    } else {
        std::string desktopWhy;
        if (IsSet("WAYLAND_DISPLAY") || IsSet("DISPLAY")) c.frontEnd = MakeDesktopFrontEnd(&desktopWhy);
        if (!c.frontEnd && ::isatty(0) && ::isatty(1)) {
            // Said before the terminal is taken over: it stays above the dialogs and after them.
            if (!desktopWhy.empty()) std::fprintf(stderr, "w32: %s; the dialogs are shown in the terminal\n", desktopWhy.c_str());
            c.frontEnd = StartTerminal(&why);
        }
        else if (!c.frontEnd)
            why = desktopWhy.empty() ? "no dialog can be shown: no display (DISPLAY, WAYLAND_DISPLAY), standard input and "
                                       "output are not a terminal and W32_SCRIPT is not set"
                                     : desktopWhy + "; standard input and output are not a terminal and W32_SCRIPT is not set";
    }
    g_live.store(c.frontEnd.get());
    if (c.frontEnd) SetBeforeWaitingHook(ShowHeldBackChanges);
    if (c.frontEnd) TraceEvent("frontend", {{"name", TraceValue::Utf8(c.frontEnd->Name())}});
    else SayWhyOnce(why);
}

struct Hooks {
    Hooks() { AddProcessDetachHook(RestoreTerminal); }
} g_hooks;

}  // namespace

FrontEnd* ActiveFrontEnd() {
    FrontEndChoice& c = Choice();
    if (!c.chosen) Choose();
    return c.frontEnd.get();
}

FrontEnd* ExistingFrontEnd() { return Choice().frontEnd.get(); }

int FrontEnd::TextWidth(const std::string& ansi) const { return DialogTextWidth(ansi); }
int FrontEnd::ScreenWidth() const { return PixelsFromColumns(Columns()); }
int FrontEnd::ScreenHeight() const { return PixelsFromRows(Rows()); }

bool FrontEnd::EditRunFits(const Window* edit, const std::string& ansiRun) const {
    return EditRunFitsPixels(edit, ansiRun);
}
int FrontEnd::ListLinesShown(const Window* list) const { return TreeRowsInPixels(list); }

bool EditRunFitsOnScreen(const Window* edit, const std::string& ansiRun) {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->EditRunFits(edit, ansiRun) : EditRunFitsPixels(edit, ansiRun);
}

int ListLinesOnScreen(const Window* list) {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->ListLinesShown(list) : TreeRowsInPixels(list);
}

int MeasureDialogText(const std::string& ansi) {
    FrontEnd* fe = ActiveFrontEnd();
    return fe ? fe->TextWidth(ansi) : DialogTextWidth(ansi);
}

int ScreenColumns() {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->Columns() : kDefaultColumns;
}
int ScreenRows() {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->Rows() : kDefaultRows;
}
int ScreenWidthPixels() {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->ScreenWidth() : PixelsFromColumns(kDefaultColumns);
}
int ScreenHeightPixels() {
    FrontEnd* fe = ExistingFrontEnd();
    return fe ? fe->ScreenHeight() : PixelsFromRows(kDefaultRows);
}

}  // namespace w32
