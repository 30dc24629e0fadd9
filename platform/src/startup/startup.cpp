// Runs the registered start and end steps of the platform's subsystems.
#include "startup.h"

#include <vector>

namespace w32 {
namespace {
// The list is a function-local static, built on first use, so a static initialiser in another file
// can add its hook whatever the initialisation order.
std::vector<ProcessHook>& Attach() {
    static std::vector<ProcessHook> hooks;
    return hooks;
}
std::vector<ProcessHook>& Detach() {
    static std::vector<ProcessHook> hooks;
    return hooks;
}
bool g_attached = false;
}  // namespace

void AddProcessAttachHook(ProcessHook hook) { Attach().push_back(hook); }
void AddProcessDetachHook(ProcessHook hook) { Detach().push_back(hook); }

void ProcessAttach() {
    if (g_attached) return;
    g_attached = true;
    for (auto h : Attach()) h();
}

void ProcessDetach() {
    if (!g_attached) return;
    // Cleared before the hooks run, so a hook that calls back in here returns at once.
    g_attached = false;
    for (auto it = Detach().rbegin(); it != Detach().rend(); ++it) (*it)();
}
}  // namespace w32
