// Who may open a registry key and with which rights: the machine's limited user may not open
// keys under HKEY_LOCAL_MACHINE for writing, and the profile's "registry-unopenable" fault
// names one key that nobody may open. Windows checks these when a key is opened, so a handle
// carries the rights it was granted and every later call is checked against them.
#pragma once
#include <string>

#include "registry_keys.h"
#include "registry_store.h"
#include "w32/winreg.h"

namespace w32 {

// The rights that change a key or its values (denied to the limited user under HKLM).
constexpr REGSAM kRegistryWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER | KEY_CREATE_LINK;

// Turns generic rights (GENERIC_READ...) and MAXIMUM_ALLOWED into key rights, and drops the
// view flags that have no meaning here.
REGSAM MapRegistryAccess(RegistryHive hive, REGSAM sam);
// The rights of a predefined root handle.
REGSAM PredefinedKeyAccess(RegistryHive hive);
// ERROR_SUCCESS or ERROR_ACCESS_DENIED for opening the key at `path` (its folded path below
// the hive) with the rights `sam`.
DWORD CheckRegistryOpen(RegistryHive hive, const FoldedPathRef& path, REGSAM sam);
// ERROR_SUCCESS or ERROR_ACCESS_DENIED for creating a new key under HKLM or HKCU.
DWORD CheckRegistryCreate(RegistryHive hive);

}  // namespace w32
