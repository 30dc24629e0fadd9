// The table of open registry keys. Handles are small numbers spaced by four, far below the
// predefined root handles (0x80000000 and up), and are not reused while the process runs, so a
// stale handle is reported as invalid instead of reaching another key.
#include "registry_keys.h"

#include <mutex>
#include <unordered_map>

namespace w32 {
namespace {
std::mutex g_lock;
std::unordered_map<uintptr_t, OpenRegistryKey> g_keys;
uintptr_t g_next = 0x1000;
}  // namespace

HKEY AddOpenRegistryKey(const OpenRegistryKey& key) {
    std::lock_guard<std::mutex> guard(g_lock);
    uintptr_t h = g_next;
    g_next += 4;
    g_keys[h] = key;
    return reinterpret_cast<HKEY>(h);
}

bool FindOpenRegistryKey(HKEY h, OpenRegistryKey& key) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_keys.find(reinterpret_cast<uintptr_t>(h));
    if (it == g_keys.end()) return false;
    key = it->second;
    return true;
}

bool CloseOpenRegistryKey(HKEY h) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_keys.erase(reinterpret_cast<uintptr_t>(h)) > 0;
}

void CloseAllRegistryKeys() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_keys.clear();
}

}  // namespace w32
