// The task allocator: CoTaskMemAlloc/CoTaskMemFree and the process's one IMalloc object,
// which the shell hands out through SHGetMalloc. Every block it frees is traced, so tests can
// see that item-id lists are given back.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/trace.h"
#include "w32/objbase.h"

// Hands out task memory from malloc and records live blocks with their requested sizes in
// g_blocks, guarded by g_lock. The IMalloc object's Alloc and Free go through CoTaskMemAlloc and
// CoTaskMemFree, so a block from one interface can be freed through the other. Those functions
// take the lock themselves, so it must not be held when calling them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace w32 {
namespace {

std::mutex g_lock;
std::unordered_map<void*, size_t> g_blocks;  // live blocks and their sizes

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMalloc) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count stays at 1 or above because the object is static, not on the heap.
        ULONG r = refs_ > 1 ? --refs_ : 1;  // the process's allocator is never destroyed
        W32_TRACE("IMalloc::Release", (unsigned long)r, static_cast<const void*>(this));
        return r;
    }
    void* Alloc(size_t cb) override { return CoTaskMemAlloc(cb); }
    void* Realloc(void* pv, size_t cb) override {
        // The lock covers realloc and the map update together, so another thread cannot receive
        // and record the old address in between. If realloc fails, the old block and its record
        // remain.
        std::lock_guard<std::mutex> guard(g_lock);
        void* p = std::realloc(pv, cb ? cb : 1);
        if (p) {
            g_blocks.erase(pv);
            g_blocks[p] = cb;
        }
        return p;
    }
    void Free(void* pv) override {
        W32_TRACE("IMalloc::Free", nullptr, static_cast<const void*>(this), pv);
        CoTaskMemFree(pv);
    }
    size_t GetSize(void* pv) override {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_blocks.find(pv);
        // An unknown block gives size_t(-1), because 0 is a valid recorded size.
        return it == g_blocks.end() ? size_t(-1) : it->second;
    }
    int DidAlloc(void* pv) override {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_blocks.count(pv) ? 1 : 0;
    }
    void HeapMinimize() override {}

private:
    ULONG refs_ = 1;
};

TaskAllocator g_allocator;

}  // namespace
}  // namespace w32

LPVOID WINAPI CoTaskMemAlloc(size_t cb) {
    // A request for 0 bytes allocates one, so null means failure; the size recorded is still 0.
    void* p = std::malloc(cb ? cb : 1);
    if (p) {
        std::lock_guard<std::mutex> guard(w32::g_lock);
        w32::g_blocks[p] = cb;
    }
    return p;
}

void WINAPI CoTaskMemFree(LPVOID pv) {
    if (!pv) return;
    {
        std::lock_guard<std::mutex> guard(w32::g_lock);
        // The record goes before the memory does: after free, another thread could be given the
        // same address, and its new record would be erased.
        w32::g_blocks.erase(pv);
    }
    std::free(pv);
}

HRESULT WINAPI CoGetMalloc(DWORD, LPMALLOC* out) {
    if (!out) return E_INVALIDARG;
    w32::g_allocator.AddRef();
    *out = &w32::g_allocator;
    return S_OK;
}
