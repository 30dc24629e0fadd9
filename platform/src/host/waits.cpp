// The hook run before the thread waits (waits.h).
#include "waits.h"

#include <atomic>
#include <thread>

namespace w32 {
namespace {
// Keeps one hook together with the thread that set it; a wait announced on another thread returns
// without running it.
std::atomic<BeforeWaitingHook> g_hook{nullptr};
std::atomic<std::thread::id> g_owner{};
thread_local bool t_inside = false;
}  // namespace

void SetBeforeWaitingHook(BeforeWaitingHook hook) {
    g_owner.store(std::this_thread::get_id());
    g_hook.store(hook);
}

void BeforeWaiting() {
    BeforeWaitingHook hook = g_hook.load(std::memory_order_relaxed);
    if (!hook || t_inside || std::this_thread::get_id() != g_owner.load()) return;
    // A wait begun inside the hook comes back here and returns at once instead of recursing.
    t_inside = true;
    hook();
    t_inside = false;
}

bool InsideWaitHook() { return t_inside; }

}  // namespace w32
