// The process's table of kernel handles. Handle values are small multiples of four, never 0
// and never INVALID_HANDLE_VALUE.
#include "handles.h"

#include <mutex>

namespace w32 {
namespace {
std::mutex g_lock;
std::vector<std::unique_ptr<KernelObject>> g_objects;

size_t IndexOf(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < 4 || (v & 3) != 0) return SIZE_MAX;
    return v / 4 - 1;
}
}  // namespace

HANDLE AddKernelObject(std::unique_ptr<KernelObject> obj) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (size_t i = 0; i < g_objects.size(); ++i) {
        if (!g_objects[i]) {
            g_objects[i] = std::move(obj);
            return reinterpret_cast<HANDLE>((i + 1) * 4);
        }
    }
    g_objects.push_back(std::move(obj));
    return reinterpret_cast<HANDLE>(g_objects.size() * 4);
}

KernelObject* GetKernelObject(HANDLE h) {
    std::lock_guard<std::mutex> guard(g_lock);
    size_t i = IndexOf(h);
    return i < g_objects.size() ? g_objects[i].get() : nullptr;
}

bool CloseKernelObject(HANDLE h) {
    std::unique_ptr<KernelObject> doomed;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        size_t i = IndexOf(h);
        if (i >= g_objects.size() || !g_objects[i]) return false;
        doomed = std::move(g_objects[i]);
    }
    return true;
}

}  // namespace w32
