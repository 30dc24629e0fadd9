// A real Wayland compositor for desktop tests: weston in a runtime folder of its own. On an X
// server (weston's X11 backend) its window takes that server's keyboard and pointer as its seat,
// so xdotool gives real input to the Wayland clients and the X server's screen shows what the
// compositor draws; headless it has no seat at all.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "XDisplay.h"

namespace lvtest {

class Weston {
public:
    // On `x` (1000 x 740 pixels from its top left corner), or headless when x is null; check Ok().
    explicit Weston(XDisplay* x);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool Ok() const { return ok_; }
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client of this compositor.
    std::vector<std::string> Env() const;
    // Kills the compositor at once, as a crash would.
    void Kill();
    std::string Log() const;

private:
    pid_t pid_ = -1;
    std::string dir_;
    bool ok_ = false;
};

bool HaveWeston();

}  // namespace lvtest
