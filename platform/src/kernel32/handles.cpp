// The table of kernel handles, kept for the machine (its files and searches close with it).
// Handle values are small multiples of four, never 0 and never INVALID_HANDLE_VALUE.
#include "handles.h"

#include <mutex>

#include "host/machine.h"

namespace w32 {
namespace {
struct HandleTable {
    std::mutex lock;
    std::vector<std::unique_ptr<KernelObject>> objects;
    ~HandleTable() {
        // Objects close their host descriptors as they go, newest first.
        while (!objects.empty()) objects.pop_back();
    }
};
HandleTable& Table() { return Machine::Get().Context().Slot<HandleTable>(); }

size_t IndexOf(HANDLE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v < 4 || (v & 3) != 0) return SIZE_MAX;
    return v / 4 - 1;
}
}  // namespace

HANDLE AddKernelObject(std::unique_ptr<KernelObject> obj) {
    HandleTable& table = Table();
    auto& objects = table.objects;
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) {
            objects[i] = std::move(obj);
            return reinterpret_cast<HANDLE>((i + 1) * 4);
        }
    }
    objects.push_back(std::move(obj));
    return reinterpret_cast<HANDLE>(objects.size() * 4);
}

KernelObject* GetKernelObject(HANDLE h) {
    HandleTable& table = Table();
    auto& objects = table.objects;
    std::lock_guard<std::mutex> guard(table.lock);
    size_t i = IndexOf(h);
    return i < objects.size() ? objects[i].get() : nullptr;
}

bool CloseKernelObject(HANDLE h) {
    std::unique_ptr<KernelObject> doomed;
    HandleTable& table = Table();
    auto& objects = table.objects;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        size_t i = IndexOf(h);
        if (i >= objects.size() || !objects[i]) return false;
        doomed = std::move(objects[i]);
    }
    return true;
}

}  // namespace w32
