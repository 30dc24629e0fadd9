// The table of open registry keys. Handles are small numbers spaced by four, far below the
// predefined root handles (0x80000000 and up), and are not reused while the process runs, so a
// stale handle is reported as invalid instead of reaching another key.
#include "registry_keys.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "host/machine.h"

namespace w32 {
namespace {
// The keys open on the machine; they close with it.
struct OpenKeys {
    std::mutex lock;
    std::unordered_map<uintptr_t, OpenRegistryKey> keys;
    std::unordered_map<uintptr_t, SubkeyCursor> cursors;
};
OpenKeys& Keys() { return Machine::Get().Context().Slot<OpenKeys>(); }

std::atomic<uintptr_t> g_next{0x1000};  // never reused in the process, whatever the machine
}  // namespace

HKEY AddOpenRegistryKey(const OpenRegistryKey& key) {
    OpenKeys& open = Keys();
    std::lock_guard<std::mutex> guard(open.lock);
    uintptr_t h = g_next.fetch_add(4);
    open.keys[h] = key;
    return reinterpret_cast<HKEY>(h);
}

bool FindOpenRegistryKey(HKEY h, OpenRegistryKey& key) {
    OpenKeys& open = Keys();
    std::lock_guard<std::mutex> guard(open.lock);
    auto it = open.keys.find(reinterpret_cast<uintptr_t>(h));
    if (it == open.keys.end()) return false;
    key = it->second;
    return true;
}

bool CloseOpenRegistryKey(HKEY h) {
    OpenKeys& open = Keys();
    std::lock_guard<std::mutex> guard(open.lock);
    open.cursors.erase(reinterpret_cast<uintptr_t>(h));
    return open.keys.erase(reinterpret_cast<uintptr_t>(h)) > 0;
}

bool FindSubkeyCursor(HKEY h, SubkeyCursor& cursor) {
    OpenKeys& open = Keys();
    std::lock_guard<std::mutex> guard(open.lock);
    auto it = open.cursors.find(reinterpret_cast<uintptr_t>(h));
    if (it == open.cursors.end()) return false;
    cursor = it->second;
    return true;
}

void SaveSubkeyCursor(HKEY h, SubkeyCursor cursor) {
    OpenKeys& open = Keys();
    std::lock_guard<std::mutex> guard(open.lock);
    open.cursors[reinterpret_cast<uintptr_t>(h)] = std::move(cursor);
}

}  // namespace w32
