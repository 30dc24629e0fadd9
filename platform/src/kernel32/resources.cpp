// Resource functions: finding a resource of a module by type and name, and reaching its bytes.
// The bytes stay in the module's read-only mapping; loading and locking only hand out pointers.
#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "host/machine.h"
#include "host/trace.h"
#include "kernel32/module.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

// A type or name as the caller passes it: MAKEINTRESOURCE ids, "#123" strings for ids, and names
// matched without regard to letter case (the directory keeps them in capitals).
struct Wanted {
    bool isId;
    uint16_t id;
    const char* text;
};

Wanted Interpret(LPCSTR s) {
    if (IS_INTRESOURCE(s)) return {true, uint16_t(reinterpret_cast<uintptr_t>(s)), nullptr};
    if (s[0] == '#') {
        char* end = nullptr;
        unsigned long v = std::strtoul(s + 1, &end, 10);
        if (end != s + 1 && *end == '\0' && v <= 0xFFFF) return {true, uint16_t(v), nullptr};
    }
    return {false, 0, s};
}

bool Matches(const res::ResKey& key, const Wanted& w) {
    if (key.isId != w.isId) return false;
    if (key.isId) return key.id == w.id;
    return std::strlen(w.text) == key.text.size() && ::strncasecmp(w.text, key.text.c_str(), key.text.size()) == 0;
}

TraceValue ResourceArg(LPCSTR s) {
    return IS_INTRESOURCE(s) ? TraceValue(unsigned(reinterpret_cast<uintptr_t>(s))) : TraceValue(s);
}

}  // namespace
}  // namespace w32

using namespace w32;

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC result = nullptr;
    DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    if (Module* m = LookupModule(module)) {
        Wanted wantedType = Interpret(type), wantedName = Interpret(name);
        for (const LoadedResource& r : m->resources) {
            if (!Matches(r.type, wantedType)) continue;
            error = ERROR_RESOURCE_NAME_NOT_FOUND;
            if (Matches(r.name, wantedName)) {
                result = reinterpret_cast<HRSRC>(const_cast<LoadedResource*>(&r));
                break;
            }
        }
    } else {
        error = ERROR_INVALID_HANDLE;
    }
    // The machine's "missing-dialog NAME" fault hides one dialog template.
    if (result && type == RT_DIALOG && !IS_INTRESOURCE(name)) {
        const w32::Machine& machine = w32::Machine::Get();
        if (machine.HasFault("missing-dialog") && strcasecmp(machine.FaultArgument("missing-dialog").c_str(), name) == 0) {
            result = nullptr;
            error = ERROR_RESOURCE_NAME_NOT_FOUND;
        }
    }
    if (!result) SetLastError(error);
    W32_TRACE("FindResourceA", static_cast<const void*>(result), static_cast<const void*>(module), ResourceArg(name),
              ResourceArg(type));
    return result;
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC info) {
    HGLOBAL result = nullptr;
    Module* m = LookupModule(module);
    if (const LoadedResource* r = m ? m->Owns(info) : nullptr)
        result = const_cast<uint8_t*>(r->data);
    else
        SetLastError(ERROR_INVALID_HANDLE);
    W32_TRACE("LoadResource", static_cast<const void*>(result), static_cast<const void*>(module),
              static_cast<const void*>(info));
    return result;
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC info) {
    DWORD result = 0;
    Module* m = LookupModule(module);
    if (const LoadedResource* r = m ? m->Owns(info) : nullptr)
        result = r->size;
    else
        SetLastError(ERROR_INVALID_HANDLE);
    W32_TRACE("SizeofResource", result, static_cast<const void*>(module), static_cast<const void*>(info));
    return result;
}

LPVOID WINAPI LockResource(HGLOBAL data) {
    // The loaded resource is its address already.
    W32_TRACE("LockResource", static_cast<const void*>(data), static_cast<const void*>(data));
    return data;
}

BOOL WINAPI FreeResource(HGLOBAL data) {
    // Nothing to release: the mapping lives as long as its module. FALSE is success here.
    W32_TRACE("FreeResource", false, static_cast<const void*>(data));
    return FALSE;
}
