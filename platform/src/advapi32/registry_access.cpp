// The access rules of the registry.
#include "registry_access.h"

#include "host/machine.h"
#include "host/paths.h"

namespace w32 {
namespace {

constexpr REGSAM kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                 kGenericAll = 0x10000000u, kMaximumAllowed = 0x02000000u;
constexpr REGSAM kViewFlags = 0x0100 | 0x0200;  // the 64-bit and 32-bit view selectors

// The limit holds for the LocalMachine hive alone; the limited user keeps full rights in its own
// CurrentUser hive.
bool Limited(RegistryHive hive) { return hive == RegistryHive::LocalMachine && Machine::Get().LimitedUser(); }

// The key named by the profile's "fault = registry-unopenable ROOT\path", if any.
bool IsUnopenable(RegistryHive hive, const FoldedPathRef& path) {
    const Machine& m = Machine::Get();
    if (!m.HasFault("registry-unopenable")) return false;
    std::string arg = m.FaultArgument("registry-unopenable");
    size_t slash = arg.find('\\');
    std::string root = FoldName(arg.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : arg.substr(slash + 1);
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    RegistryHive faultHive;
    if (root == "hklm" || root == "hkey_local_machine") faultHive = RegistryHive::LocalMachine;
    else if (root == "hkcu" || root == "hkey_current_user") faultHive = RegistryHive::CurrentUser;
    else return false;
    // Both sides are compared folded and whole, so the fault hits that one key and not the keys
    // below it.
    return faultHive == hive && FoldName(rest) == FoldedPathText(path);
}

}  // namespace

REGSAM PredefinedKeyAccess(RegistryHive hive) { return Limited(hive) ? KEY_READ : KEY_ALL_ACCESS; }

REGSAM MapRegistryAccess(RegistryHive hive, REGSAM sam) {
    // The generic bits are taken out first and put back as key rights: 0x80000000 | 0x0100 leaves
    // 0 here, then gains KEY_READ.
    REGSAM out = sam & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll | kMaximumAllowed | kViewFlags);
    if (sam & kGenericRead) out |= KEY_READ;
    if (sam & kGenericWrite) out |= KEY_WRITE;
    if (sam & kGenericExecute) out |= KEY_EXECUTE;
    if (sam & kGenericAll) out |= KEY_ALL_ACCESS;
    // MAXIMUM_ALLOWED settles for what the hive grants, so the limited user gets KEY_READ under
    // LocalMachine where GENERIC_ALL would be refused by CheckRegistryOpen.
    if (sam & kMaximumAllowed) out |= PredefinedKeyAccess(hive);
    return out;
}

DWORD CheckRegistryOpen(RegistryHive hive, const FoldedPathRef& path, REGSAM sam) {
    if (IsUnopenable(hive, path)) return ERROR_ACCESS_DENIED;
    // The mask holds specific rights only, so generic bits must have gone through
    // MapRegistryAccess before this test.
    if (Limited(hive) && (sam & kRegistryWriteRights)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

DWORD CheckRegistryCreate(RegistryHive hive) { return Limited(hive) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS; }

}  // namespace w32
