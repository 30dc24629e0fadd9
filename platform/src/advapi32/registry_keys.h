// The machine's table of open registry keys: what an HKEY stands for (hive, key, folded path)
// and the access mask it was opened with, and where its subkey enumeration stands.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "registry_store.h"
#include "w32/winreg.h"

namespace w32 {

// A key's folded path below its hive, one name per link: a key opened below another shares the
// links above it, so that each open handle costs one name however deep its key is (a handle
// looked up is copied, and a chain of handles one per level would otherwise hold the path again
// at every level).
struct FoldedPath {
    // null at the first level below the hive; mutable only so that the destructor can take it
    mutable std::shared_ptr<const FoldedPath> parent;
    std::string name;  // folded
    size_t depth = 1;  // levels below the hive
    // Lets go of the links above that nothing else holds one by one, never by recursion: the
    // last handle of a chain thousands of levels deep would otherwise run out of stack.
    ~FoldedPath();
};
using FoldedPathRef = std::shared_ptr<const FoldedPath>;  // null: the hive's root
FoldedPathRef AppendFoldedPath(const FoldedPathRef& path, std::string foldedName);
size_t FoldedPathDepth(const FoldedPathRef& path);
std::string FoldedPathText(const FoldedPathRef& path);  // components joined by '\' ("" for the root)

struct OpenRegistryKey {
    RegistryHive hive = RegistryHive::LocalMachine;
    int64_t id = 0;          // row of the key in the store (0: a predefined root not looked up yet)
    FoldedPathRef path;      // folded path below the hive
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
