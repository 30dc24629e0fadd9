// The machine's table of open registry keys: what an HKEY stands for (hive, key, folded path)
// and the access mask it was opened with.
#pragma once
#include <cstdint>
#include <string>

#include "registry_store.h"
#include "w32/winreg.h"

namespace w32 {

struct OpenRegistryKey {
    RegistryHive hive = RegistryHive::LocalMachine;
    int64_t id = 0;          // row of the key in the store (0: a predefined root not looked up yet)
    std::string folded;      // folded path below the hive, components joined by '\' ("" for the root)
    REGSAM access = 0;       // the rights granted when the key was opened
    bool predefined = false;
};

// Adds a key and returns its new handle (never one of the predefined values).
HKEY AddOpenRegistryKey(const OpenRegistryKey& key);
// Looks a handle up; false for a handle that is not open.
bool FindOpenRegistryKey(HKEY h, OpenRegistryKey& key);
bool CloseOpenRegistryKey(HKEY h);

}  // namespace w32
