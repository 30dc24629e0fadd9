// Choosing the front end on first use (W32_SCRIPT, else a terminal on standard input and output,
// else none), and giving the terminal back on every way out: the end of the process, exit() after
// the error box, and SIGTERM, SIGHUP, SIGINT and SIGQUIT.
#include "frontend.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cells.h"
#include "font.h"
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

void Choose() {
    g_chosen = true;
    std::string why;
    const char* script = std::getenv("W32_SCRIPT");
    if (script && *script) {
        g_frontEnd = MakeScriptFrontEnd(script, &why);
    } else if (::isatty(0) && ::isatty(1)) {
        g_frontEnd = MakeTerminalFrontEnd(&why);
        if (g_frontEnd) {
            static bool hooked = false;
            if (!hooked) {
                hooked = true;
                std::atexit(RestoreTerminal);
                for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) std::signal(sig, OnSignal);
            }
        }
    } else {
        why = "no dialog can be shown: standard input and output are not a terminal and W32_SCRIPT is not set";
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

int FrontEnd::TextWidth(const std::string& ansi) const { return DialogTextWidth(ansi); }

int MeasureDialogText(const std::string& ansi) {
    FrontEnd* fe = ActiveFrontEnd();
    return fe ? fe->TextWidth(ansi) : DialogTextWidth(ansi);
}

int ScreenColumns() { return g_frontEnd ? g_frontEnd->Columns() : kDefaultColumns; }
int ScreenRows() { return g_frontEnd ? g_frontEnd->Rows() : kDefaultRows; }

}  // namespace w32
