// The registry functions (ANSI forms): keys opened by path relative to a root or an open key,
// values read and written as raw bytes, each change one transaction of the store. Names come
// in the machine's code page and are kept in UTF-8; value data are never converted.
#include <cstring>
#include <string>
#include <vector>

#include "host/codepage.h"
#include "host/paths.h"
#include "host/trace.h"
#include "host/unnamed_temporaries.h"
#include "registry_access.h"
#include "registry_keys.h"
#include "registry_session.h"
#include "w32/winreg.h"

namespace w32 {
namespace {

constexpr size_t kMaxKeyNameChars = 255;
// Keys nest at most this many levels below their hive (HKEY_CLASSES_ROOT's keys count the two
// levels of Software\Classes). A deeper key is never made; one that a store from before the
// limit holds can still be opened, listed and deleted.
constexpr size_t kMaxKeyDepth = 512;

bool PredefinedKey(HKEY h, OpenRegistryKey& k) {
    if (h == HKEY_LOCAL_MACHINE) {
        k.hive = RegistryHive::LocalMachine;
    } else if (h == HKEY_CURRENT_USER) {
        k.hive = RegistryHive::CurrentUser;
    } else if (h == HKEY_CLASSES_ROOT) {
        // The machine's classes; there is no per-user overlay on this machine.
        k.hive = RegistryHive::LocalMachine;
        k.path = AppendFoldedPath(AppendFoldedPath(nullptr, "software"), "classes");
    } else {
        return false;
    }
    k.id = 0;
    k.predefined = true;
    k.access = PredefinedKeyAccess(k.hive);
    return true;
}

bool IsPredefinedValue(HKEY h) {
    return h == HKEY_LOCAL_MACHINE || h == HKEY_CURRENT_USER || h == HKEY_CLASSES_ROOT || h == HKEY_USERS;
}

// HKEY_USERS is not kept on this machine: it is an invalid handle, like any unknown one.
DWORD LookupKey(HKEY h, OpenRegistryKey& k) {
    if (PredefinedKey(h, k) || FindOpenRegistryKey(h, k)) return ERROR_SUCCESS;
    return ERROR_INVALID_HANDLE;
}

DWORD ToUtf8(LPCSTR ansi, std::string& out) {
    out.clear();
    if (!ansi) return ERROR_SUCCESS;
    return AnsiToUtf8Strict(ansi, out) ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
}

// Splits a subkey path at backslashes. One trailing backslash is tolerated; a leading one or an
// empty component in the middle is a bad path.
DWORD SplitSubkey(LPCSTR ansi, std::vector<std::string>& parts) {
    parts.clear();
    std::string utf8;
    if (DWORD e = ToUtf8(ansi, utf8)) return e;
    if (utf8.empty()) return ERROR_SUCCESS;
    if (utf8.back() == '\\') utf8.pop_back();
    size_t i = 0;
    while (true) {
        size_t slash = utf8.find('\\', i);
        std::string part = utf8.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        if (Utf8ToUtf16(part).size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        parts.push_back(std::move(part));
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    return ERROR_SUCCESS;
}

void AppendFolded(FoldedPathRef& path, const std::string& part) { path = AppendFoldedPath(path, FoldName(part)); }

// Finds the row of a key whose handle was looked up; predefined roots are walked from the hive.
DWORD ResolveKey(RegistryStore& s, OpenRegistryKey& k) {
    if (k.id) return s.KeyAlive(k.id);
    if (DWORD e = s.HiveRoot(k.hive, k.id)) return e;
    std::vector<const FoldedPath*> levels;
    for (const FoldedPath* p = k.path.get(); p; p = p->parent.get()) levels.push_back(p);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (DWORD e = s.FindSubkey(k.id, (*it)->name, k.id)) return e;
    return ERROR_SUCCESS;
}

// Looks up the handle, checks the right the call needs, opens a transaction and finds the key.
struct KeyCall {
    OpenRegistryKey key;
    RegistryStore* store = nullptr;
    std::unique_ptr<RegistryTransaction> tx;

    DWORD Start(HKEY h, REGSAM needed, bool write) {
        if (DWORD e = LookupKey(h, key)) return e;
        if ((key.access & needed) != needed) return ERROR_ACCESS_DENIED;
        if (DWORD e = GetRegistryStore(store)) return e;
        // What the registry is about to record may speak of files written before: those reach the
        // disk first.
        if (write) CommitWaitingNames();
        tx = std::make_unique<RegistryTransaction>(*store, write);
        if (DWORD e = tx->Status()) return e;
        return ResolveKey(*store, key);
    }
};

FILETIME ToFileTime(int64_t unixMs) {
    uint64_t t = uint64_t(unixMs) * 10000u + 116444736000000000ull;
    return FILETIME{DWORD(t & 0xFFFFFFFF), DWORD(t >> 32)};
}

// Copies value data out, Win32 style: a null buffer asks only for the size; a short buffer
// gets ERROR_MORE_DATA with the size needed.
DWORD CopyData(const std::string& data, LPBYTE out, LPDWORD size) {
    if (!size) return ERROR_SUCCESS;
    DWORD need = DWORD(data.size());
    if (out) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(out, data.data(), need);
    }
    *size = need;
    return ERROR_SUCCESS;
}

DWORD CopyName(const std::string& utf8, LPSTR out, LPDWORD chars) {
    std::string ansi = Utf8ToAnsi(utf8);
    if (ansi.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(out, ansi.c_str(), ansi.size() + 1);
    *chars = DWORD(ansi.size());
    return ERROR_SUCCESS;
}

// Trace forms of the arguments.
TraceValue Hk(HKEY h) { return TraceValue(static_cast<const void*>(h)); }
TraceValue Dw(const DWORD* p) { return p ? TraceValue(*p) : TraceValue(nullptr); }
TraceValue Ptr(const void* p) { return TraceValue(p); }
TraceValue Data(DWORD type, const void* p, size_t n) {
    if (!p) return TraceValue(nullptr);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const char* c = static_cast<const char*>(p);
        return TraceValue::Ansi(std::string_view(c, strnlen(c, n)));
    }
    return TraceValue::Bytes(p, n);
}

}  // namespace
}  // namespace w32

using namespace w32;

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    HKEY result = nullptr;
    LSTATUS r = [&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        std::vector<std::string> parts;
        if (DWORD e = SplitSubkey(lpSubKey, parts)) return e;
        KeyCall call;
        if (DWORD e = call.Start(hKey, 0, false)) return e;
        OpenRegistryKey k = call.key;
        for (const auto& part : parts) {
            if (DWORD e = call.store->FindSubkey(k.id, part, k.id)) return e;
            AppendFolded(k.path, part);
        }
        k.access = MapRegistryAccess(k.hive, samDesired);
        k.predefined = false;
        if (DWORD e = CheckRegistryOpen(k.hive, k.path, k.access)) return e;
        result = *phkResult = AddOpenRegistryKey(k);
        return ERROR_SUCCESS;
    }();
    W32_TRACE("RegOpenKeyExA", r, Hk(hKey), lpSubKey, ulOptions, samDesired, Hk(result));
    return r;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    HKEY result = nullptr;
    DWORD disposition = 0;
    LSTATUS r = [&]() -> LSTATUS {
        if (!phkResult) return ERROR_INVALID_PARAMETER;
        *phkResult = nullptr;
        if (!lpSubKey) return ERROR_INVALID_PARAMETER;
        // Volatile keys are kept like the others: nothing on this machine is ever rebooted away.
        if (dwOptions & ~DWORD(REG_OPTION_VOLATILE)) return ERROR_INVALID_PARAMETER;
        std::vector<std::string> parts;
        if (DWORD e = SplitSubkey(lpSubKey, parts)) return e;
        OpenRegistryKey base;
        if (DWORD e = LookupKey(hKey, base)) return e;

        OpenRegistryKey k = base;
        k.predefined = false;
        k.access = MapRegistryAccess(k.hive, samDesired);
        for (const auto& part : parts) AppendFolded(k.path, part);
        // The rights asked for are checked before anything is made, as an open would check them.
        if (DWORD e = CheckRegistryOpen(k.hive, k.path, k.access)) return e;

        // An existing key is found under a read transaction, which never waits for a writer;
        // only a key that must be made takes the write lock, and then looks again under it.
        bool created = false;
        for (bool write : {false, true}) {
            KeyCall call;
            if (DWORD e = call.Start(hKey, 0, write)) return e;
            k.id = call.key.id;
            bool missing = false;
            for (const auto& part : parts) {
                DWORD e = created ? ERROR_FILE_NOT_FOUND : call.store->FindSubkey(k.id, part, k.id);
                if (e == ERROR_FILE_NOT_FOUND) {
                    // Making a key takes KEY_CREATE_SUB_KEY on the handle it is made under; an
                    // existing key opens like RegOpenKeyExA.
                    if (!created && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
                    if (!created && (e = CheckRegistryCreate(k.hive))) return e;
                    // The key asked for is the deepest one made.
                    if (FoldedPathDepth(k.path) > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
                    if (!write) {
                        missing = true;
                        break;
                    }
                    created = true;
                    e = call.store->AddSubkey(k.id, part, k.id);
                }
                if (e) return e;
            }
            if (missing) continue;
            if (DWORD e = call.tx->Commit()) return e;
            break;
        }
        disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        if (lpdwDisposition) *lpdwDisposition = disposition;
        result = *phkResult = AddOpenRegistryKey(k);
        return ERROR_SUCCESS;
    }();
    W32_TRACE("RegCreateKeyExA", r, Hk(hKey), lpSubKey, Reserved, lpClass, dwOptions, samDesired,
              Ptr(lpSecurityAttributes), Hk(result), lpdwDisposition ? TraceValue(disposition) : TraceValue(nullptr));
    return r;
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    DWORD sizeIn = lpcbData ? *lpcbData : 0;
    DWORD type = REG_NONE;
    std::string data;
    LSTATUS r = [&]() -> LSTATUS {
        if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        std::string name;
        if (DWORD e = ToUtf8(lpValueName, name)) return e;
        KeyCall call;
        if (DWORD e = call.Start(hKey, KEY_QUERY_VALUE, false)) return e;
        if (DWORD e = call.store->GetValue(call.key.id, name, type, data)) return e;
        if (lpType) *lpType = type;
        return CopyData(data, lpData, lpcbData);
    }();
    W32_TRACE("RegQueryValueExA", r, Hk(hKey), lpValueName, Ptr(lpReserved), lpType && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) ? Dw(lpType) : TraceValue(nullptr),
              r == ERROR_SUCCESS ? Data(type, lpData, data.size()) : TraceValue(nullptr),
              lpcbData ? TraceValue(sizeIn) : TraceValue(nullptr));
    return r;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    LSTATUS r = [&]() -> LSTATUS {
        if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
        std::string name;
        if (DWORD e = ToUtf8(lpValueName, name)) return e;
        KeyCall call;
        if (DWORD e = call.Start(hKey, KEY_SET_VALUE, true)) return e;
        std::string_view bytes(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
        if (DWORD e = call.store->PutValue(call.key.id, name, dwType, bytes)) return e;
        return call.tx->Commit();
    }();
    W32_TRACE("RegSetValueExA", r, Hk(hKey), lpValueName, Reserved, dwType, Data(dwType, lpData, cbData), cbData);
    return r;
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    LSTATUS r = [&]() -> LSTATUS {
        std::string name;
        if (DWORD e = ToUtf8(lpValueName, name)) return e;
        KeyCall call;
        if (DWORD e = call.Start(hKey, KEY_SET_VALUE, true)) return e;
        if (DWORD e = call.store->RemoveValue(call.key.id, name)) return e;
        return call.tx->Commit();
    }();
    W32_TRACE("RegDeleteValueA", r, Hk(hKey), lpValueName);
    return r;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    LSTATUS r = [&]() -> LSTATUS {
        if (!lpSubKey) return ERROR_INVALID_PARAMETER;
        std::vector<std::string> parts;
        if (DWORD e = SplitSubkey(lpSubKey, parts)) return e;
        KeyCall call;
        if (DWORD e = call.Start(hKey, 0, true)) return e;
        OpenRegistryKey k = call.key;
        if (parts.empty()) {
            // The key of the handle itself: it must have been opened with DELETE; roots never go.
            if (k.predefined || !(k.access & DELETE)) return ERROR_ACCESS_DENIED;
        } else {
            for (const auto& part : parts) {
                if (DWORD e = call.store->FindSubkey(k.id, part, k.id)) return e;
                AppendFolded(k.path, part);
            }
            // Deleting opens the key for DELETE, with the checks of any open.
            if (DWORD e = CheckRegistryOpen(k.hive, k.path, DELETE)) return e;
        }
        bool hasSubkeys = false;
        if (DWORD e = call.store->HasSubkeys(k.id, hasSubkeys)) return e;
        if (hasSubkeys) return ERROR_ACCESS_DENIED;
        if (DWORD e = call.store->RemoveKey(k.id)) return e;
        return call.tx->Commit();
    }();
    W32_TRACE("RegDeleteKeyA", r, Hk(hKey), lpSubKey);
    return r;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                             LPSTR lpClass, LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    DWORD sizeIn = lpcchName ? *lpcchName : 0;
    LSTATUS r = [&]() -> LSTATUS {
        if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
        KeyCall call;
        if (DWORD e = call.Start(hKey, KEY_ENUMERATE_SUB_KEYS, false)) return e;
        std::string name, folded;
        int64_t modified = 0;
        // The next index (or the same one again, after ERROR_MORE_DATA) on an unchanged store
        // seeks from where the handle's last call stood; any other index counts from the first.
        // Both give the subkey at that index of the name order.
        const uint64_t change = call.store->ChangeCounter();
        SubkeyCursor cursor;
        DWORD e;
        if (FindSubkeyCursor(hKey, cursor) && cursor.storeChange == change && cursor.key == call.key.id &&
            (dwIndex == cursor.index || uint64_t(dwIndex) == uint64_t(cursor.index) + 1))
            e = call.store->SubkeyAfter(call.key.id, cursor.folded, dwIndex == cursor.index, name, folded, modified);
        else
            e = call.store->SubkeyAt(call.key.id, dwIndex, name, folded, modified);
        if (e) return e;
        SaveSubkeyCursor(hKey, SubkeyCursor{change, call.key.id, dwIndex, std::move(folded)});
        if (DWORD e = CopyName(name, lpName, lpcchName)) return e;
        if (lpClass) {
            if (*lpcchClass < 1) return ERROR_MORE_DATA;
            lpClass[0] = '\0';
            *lpcchClass = 0;
        }
        if (lpftLastWriteTime) *lpftLastWriteTime = ToFileTime(modified);
        return ERROR_SUCCESS;
    }();
    W32_TRACE("RegEnumKeyExA", r, Hk(hKey), dwIndex, r == ERROR_SUCCESS ? TraceValue(lpName) : TraceValue(nullptr),
              lpcchName ? TraceValue(sizeIn) : TraceValue(nullptr), Ptr(lpReserved), Ptr(lpClass), Ptr(lpcchClass),
              Ptr(lpftLastWriteTime));
    return r;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    DWORD nameSizeIn = lpcchValueName ? *lpcchValueName : 0;
    DWORD dataSizeIn = lpcbData ? *lpcbData : 0;
    DWORD type = REG_NONE;
    std::string data;
    LSTATUS r = [&]() -> LSTATUS {
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
        KeyCall call;
        if (DWORD e = call.Start(hKey, KEY_QUERY_VALUE, false)) return e;
        std::string name;
        if (DWORD e = call.store->ValueAt(call.key.id, dwIndex, name, type, data)) return e;
        if (DWORD e = CopyName(name, lpValueName, lpcchValueName)) return e;
        if (lpType) *lpType = type;
        return CopyData(data, lpData, lpcbData);
    }();
    W32_TRACE("RegEnumValueA", r, Hk(hKey), dwIndex, r == ERROR_SUCCESS ? TraceValue(lpValueName) : TraceValue(nullptr),
              lpcchValueName ? TraceValue(nameSizeIn) : TraceValue(nullptr), Ptr(lpReserved),
              lpType && (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) ? Dw(lpType) : TraceValue(nullptr),
              r == ERROR_SUCCESS ? Data(type, lpData, data.size()) : TraceValue(nullptr),
              lpcbData ? TraceValue(dataSizeIn) : TraceValue(nullptr));
    return r;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    LSTATUS r = IsPredefinedValue(hKey) || CloseOpenRegistryKey(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    W32_TRACE("RegCloseKey", r, Hk(hKey));
    return r;
}
