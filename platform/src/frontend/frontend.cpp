// Choosing the front end on first use: W32_SCRIPT first; W32_FRONTEND=desktop|terminal forces one
// (one that cannot start leaves the run with none, and says why); otherwise the desktop when
// WAYLAND_DISPLAY or DISPLAY is set and the display opens, else a terminal on standard input and
// output, else none. The terminal is given back on every way out: the end of the process, exit()
// after the error box, and SIGTERM, SIGHUP, SIGINT and SIGQUIT.
#include "frontend.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cells.h"
#include "front_ends.h"
#include "host/machine.h"
#include "host/trace.h"
#include "startup/startup.h"

namespace w32 {
namespace {

std::unique_ptr<FrontEnd> g_frontEnd;
bool g_chosen = false;
bool g_saidWhy = false;

void RestoreTerminal() {
    if (g_frontEnd) g_frontEnd->Restore();
}

void OnSignal(int sig) {
    RestoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void SayWhyOnce(const std::string& why) {
    if (g_saidWhy) return;
    g_saidWhy = true;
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
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            std::atexit(RestoreTerminal);
            for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) std::signal(sig, OnSignal);
        }
    }
    return fe;
}

void Choose() {
    g_chosen = true;
    std::string why;
    const char* script = std::getenv("W32_SCRIPT");
    const char* forced = std::getenv("W32_FRONTEND");
    if (script && *script) {
        g_frontEnd = MakeScriptFrontEnd(script, &why);
    } else if (forced && *forced) {
        if (std::strcmp(forced, "desktop") == 0) g_frontEnd = MakeDesktopFrontEnd(&why);
        else if (std::strcmp(forced, "terminal") == 0) g_frontEnd = StartTerminal(&why);
        else why = std::string("no dialog can be shown: W32_FRONTEND names no front end (desktop or terminal): ") + forced;
    } else {
        std::string desktopWhy;
        if (IsSet("WAYLAND_DISPLAY") || IsSet("DISPLAY")) g_frontEnd = MakeDesktopFrontEnd(&desktopWhy);
        if (!g_frontEnd && ::isatty(0) && ::isatty(1)) g_frontEnd = StartTerminal(&why);
        else if (!g_frontEnd)
            why = desktopWhy.empty() ? "no dialog can be shown: no display (DISPLAY, WAYLAND_DISPLAY), standard input and "
                                       "output are not a terminal and W32_SCRIPT is not set"
                                     : desktopWhy + "; standard input and output are not a terminal and W32_SCRIPT is not set";
    }
    if (g_frontEnd) TraceEvent("frontend", {{"name", TraceValue::Utf8(g_frontEnd->Name())}});
    else SayWhyOnce(why);
}

struct Hooks {
    Hooks() {
        AddProcessDetachHook(RestoreTerminal);
        // A test that moves to another machine gets a new choice, with its own W32_SCRIPT.
        Machine::AddResetHook([] {
            RestoreTerminal();
            g_frontEnd.reset();
            g_chosen = false;
            g_saidWhy = false;
        });
    }
} g_hooks;

}  // namespace

FrontEnd* ActiveFrontEnd() {
    if (!g_chosen) Choose();
    return g_frontEnd.get();
}

FrontEnd* ExistingFrontEnd() { return g_frontEnd.get(); }

int ScreenColumns() { return g_frontEnd ? g_frontEnd->Columns() : kDefaultColumns; }
int ScreenRows() { return g_frontEnd ? g_frontEnd->Rows() : kDefaultRows; }
int ScreenWidthPixels() { return g_frontEnd ? g_frontEnd->ScreenWidth() : PixelsFromColumns(kDefaultColumns); }
int ScreenHeightPixels() { return g_frontEnd ? g_frontEnd->ScreenHeight() : PixelsFromRows(kDefaultRows); }

int FrontEnd::ScreenWidth() const { return PixelsFromColumns(Columns()); }
int FrontEnd::ScreenHeight() const { return PixelsFromRows(Rows()); }

}  // namespace w32
