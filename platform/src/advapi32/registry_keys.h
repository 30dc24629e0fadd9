// The machine's table of open registry keys: what an HKEY stands for (hive, key, folded path)
// and the access mask it was opened with, and where its subkey enumeration stands.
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

// Where RegEnumKeyExA left off on a handle: the subkey it returned last, and the store's change
// counter then. While the store has not changed, the next index is one seek past that name
// instead of a count from the first subkey, so that enumerating n subkeys is linear in n.
struct SubkeyCursor {
    uint64_t storeChange = 0;
    int64_t key = 0;
    DWORD index = 0;
    std::string folded;
};
// Predefined roots have cursors too; a handle's goes when it is closed.
bool FindSubkeyCursor(HKEY h, SubkeyCursor& cursor);
void SaveSubkeyCursor(HKEY h, SubkeyCursor cursor);

}  // namespace w32
