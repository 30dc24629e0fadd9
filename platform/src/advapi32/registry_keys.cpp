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

FoldedPath::~FoldedPath() {
    std::shared_ptr<const FoldedPath> above = std::move(parent);
    while (above && above.use_count() == 1) above = std::move(above->parent);
}

FoldedPathRef AppendFoldedPath(const FoldedPathRef& path, std::string foldedName) {
    return std::make_shared<const FoldedPath>(FoldedPath{path, std::move(foldedName), FoldedPathDepth(path) + 1});
}

size_t FoldedPathDepth(const FoldedPathRef& path) { return path ? path->depth : 0; }

std::string FoldedPathText(const FoldedPathRef& path) {
    size_t length = 0;
    for (const FoldedPath* p = path.get(); p; p = p->parent.get()) length += p->name.size() + 1;
    std::string text(length ? length - 1 : 0, '\\');
    for (const FoldedPath* p = path.get(); p; p = p->parent.get()) {
        length -= p->name.size() + 1;
        text.replace(length, p->name.size(), p->name);
    }
    return text;
}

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
