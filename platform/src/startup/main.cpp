// The process entry: starts the platform, runs the program's WinMain and is its top-level
// exception handler. Exit codes are 0 after a completed run and 1 after the error box, or when
// what the run wrote could not be made durable as it ended. Every way
// out closes the machine first, while the program's statics still stand: the windows that a
// failed run leaves on the screen (the progress dialog behind the error box) are destroyed, their
// procedures run, before any static that those procedures use is gone.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "frontend/display_backend.h"
#include "host/machine.h"
#include "kernel32/module.h"
#include "host/unnamed_temporaries.h"
#include "rtl/sysutils.h"
#include "startup.h"
#include "w32/winbase.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

namespace {
// Gives the terminal back, closes the machine and ends the process with `code`.
[[noreturn]] void EndProcess(int code) {
    w32::ProcessDetach();
    w32::Machine::Close();
    std::exit(code);
}

// Every file the run completed reaches the disk under its name before the process shows its
// error or ends, whichever way it ends.
[[noreturn]] void FailRun(const Exception& e) {
    w32::CommitWaitingNames();
    rtl::ShowErrorBox(e);
    EndProcess(1);
}

// The display went away (the front end said so): nothing can be shown any more.
[[noreturn]] void EndAfterLostDisplay() {
    w32::CommitWaitingNames();
    EndProcess(1);
}
}  // namespace

int main(int, char**) {
    // A program without its resources (dialogs, icons, the payload) could only end at once with
    // nothing done, which would look like a cancelled run: it says why and fails instead.
    if (!w32::OwnModuleHasResources()) {
        std::fprintf(stderr, "setup: this program carries no resources (no dialogs, no payload): it is damaged\n");
        return 1;
    }
    // The machine is opened first: one that cannot be used ends the process here, with one line
    // on standard error and exit code 1, before any window or file of the program.
    w32::Machine::Get();
    w32::SetDisplayLostHandler(EndAfterLostDisplay);
    w32::ProcessAttach();
    try {
        WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), 1);
    } catch (const Exception& e) {
        FailRun(e);
    } catch (const std::bad_alloc&) {
        FailRun(EOutOfMemory("Out of memory"));
    } catch (const std::exception& e) {
        FailRun(Exception(e.what()));
    }
    // A write the disk refused at the end is a failed run, not a completed one (the commit said
    // what on standard error).
    const bool durable = w32::CommitWaitingNames();
    EndProcess(durable ? 0 : 1);
}
