// Item-id lists and the two shell calls that read them: SHGetPathFromIDListA and SHGetMalloc.
#include "itemidlist.h"

#include <cstring>

#include "host/trace.h"
#include "w32/objbase.h"

namespace w32 {

// Builds at most one item: a two-byte size that counts itself, low byte first, the kind byte and,
// for a folder, the path with its NUL. Two zero bytes end the list. "C:\" gives an item of 2 + 1 +
// 4 = 7 bytes, 9 in all; the desktop is the terminator alone. The caller frees the result with
// CoTaskMemFree.
LPITEMIDLIST CreateIdList(ShellItemKind kind, const std::string& ansiPath) {
    size_t itemSize = kind == ShellItemKind::Desktop ? 0 : 2 + 1 + (kind == ShellItemKind::Folder ? ansiPath.size() + 1 : 0);
    size_t total = itemSize + 2;
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!bytes) return nullptr;
    std::memset(bytes, 0, total);
    if (itemSize) {
        bytes[0] = BYTE(itemSize & 0xFF);
        bytes[1] = BYTE(itemSize >> 8);
        bytes[2] = BYTE(kind);
        if (kind == ShellItemKind::Folder) std::memcpy(bytes + 3, ansiPath.c_str(), ansiPath.size() + 1);
    }
    return reinterpret_cast<LPITEMIDLIST>(bytes);
}

ShellItemKind IdListKind(LPCITEMIDLIST pidl) {
    // An empty list has no kind byte to read, so it means the desktop, as null does.
    if (!pidl || pidl->mkid.cb == 0) return ShellItemKind::Desktop;
    return ShellItemKind(pidl->mkid.abID[0]);
}

std::string IdListPath(LPCITEMIDLIST pidl) {
    if (IdListKind(pidl) != ShellItemKind::Folder) return std::string();
    const char* text = reinterpret_cast<const char*>(pidl->mkid.abID + 1);
    // The size less its own two bytes and the kind byte bounds the search for the NUL.
    size_t max = pidl->mkid.cb > 3 ? pidl->mkid.cb - 3 : 0;
    return std::string(text, strnlen(text, max));
}

size_t IdListSize(LPCITEMIDLIST pidl) {
    if (!pidl) return 0;
    return pidl->mkid.cb == 0 ? 2 : size_t(pidl->mkid.cb) + 2;
}

}  // namespace w32

using namespace w32;

BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR path) {
    BOOL ok = FALSE;
    if (path) {
        std::string p = IdListPath(pidl);
        // The caller's buffer must hold MAX_PATH bytes: the longest path accepted leaves one for
        // the NUL.
        if (!p.empty() && p.size() < MAX_PATH) {
            std::memcpy(path, p.c_str(), p.size() + 1);
            ok = TRUE;
        } else {
            path[0] = '\0';  // an item with no file-system path gives the empty string
        }
    }
    W32_TRACE("SHGetPathFromIDListA", ok, static_cast<const void*>(pidl), ok ? TraceValue(path) : TraceValue(""));
    return ok;
}

HRESULT WINAPI SHGetMalloc(LPMALLOC* out) {
    HRESULT hr = out ? CoGetMalloc(1, out) : E_INVALIDARG;
    W32_TRACE("SHGetMalloc", (long)hr, out ? static_cast<const void*>(*out) : nullptr);
    return hr;
}
