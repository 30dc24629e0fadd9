// COM initialisation and object creation. Each thread counts its own CoInitialize calls;
// CoCreateInstance knows the in-process classes that the platform implements itself.
#include <string>

#include "guidtext.h"
#include "host/machine.h"
#include "host/trace.h"
#include "shell32/shelllink.h"
#include "w32/objbase.h"
#include "w32/shlobj.h"

namespace w32 {
namespace {

// Creates objects from a fixed class table and keeps a count of initialisations per thread.
// CoInitialize raises the count, CoUninitialize lowers it, and CoCreateInstance refuses to create
// while it is zero, so a thread must initialise before it creates. The calls trace their outcome.
thread_local unsigned t_initCount = 0;

struct ComClass {
    const CLSID* clsid;
    const char* name;  // the name a machine profile uses to unregister it
    HRESULT (*create)(REFIID riid, void** ppv);
};

const ComClass kClasses[] = {
    {&CLSID_ShellLink, "ShellLink", CreateShellLinkObject},
};

// "fault = com-class-unregistered NAME": the class is missing from that machine's registry.
bool Unregistered(const ComClass& c) {
    const Machine& m = Machine::Get();
    if (!m.HasFault("com-class-unregistered")) return false;
    // The argument may list several names separated by blanks, tabs or commas. Whole names are
    // compared, case included, so "ShellLink2" does not match "ShellLink".
    std::string names = m.FaultArgument("com-class-unregistered");
    size_t i = 0;
    while (i < names.size()) {
        size_t j = names.find_first_of(" \t,", i);
        if (j == std::string::npos) j = names.size();
        if (names.compare(i, j - i, c.name) == 0) return true;
        i = j + 1;
    }
    return false;
}

}  // namespace
}  // namespace w32

using namespace w32;

HRESULT WINAPI CoInitialize(LPVOID reserved) {
    HRESULT hr;
    if (reserved) {
        hr = E_INVALIDARG;
    } else {
        // S_FALSE is also a success and raises the count, so it needs its own CoUninitialize.
        hr = t_initCount == 0 ? S_OK : S_FALSE;
        ++t_initCount;
    }
    W32_TRACE("CoInitialize", (long)hr, reserved);
    return hr;
}

void WINAPI CoUninitialize(void) {
    // A surplus call is ignored; the unsigned count would otherwise wrap and look initialised.
    if (t_initCount > 0) --t_initCount;
    W32_TRACE("CoUninitialize", nullptr);
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
    HRESULT hr = S_OK;
    const ComClass* cls = nullptr;
    if (!ppv) {
        hr = E_POINTER;
    } else {
        *ppv = nullptr;
        for (const auto& c : kClasses)
            if (*c.clsid == clsid) cls = &c;
        // The order decides which error wins: a thread without COM gets CO_E_NOTINITIALIZED even
        // for an unknown class.
        if (t_initCount == 0)
            hr = CO_E_NOTINITIALIZED;
        else if (!cls || Unregistered(*cls) || !(context & CLSCTX_INPROC_SERVER))
            hr = REGDB_E_CLASSNOTREG;
        else if (outer)
            hr = CLASS_E_NOAGGREGATION;
        else
            hr = cls->create(riid, ppv);
    }
    W32_TRACE("CoCreateInstance", (long)hr, TraceValue::Utf8(GuidToString(clsid)), static_cast<const void*>(outer),
              (unsigned long)context, TraceValue::Utf8(GuidToString(riid)),
              ppv ? static_cast<const void*>(*ppv) : nullptr);
    return hr;
}
