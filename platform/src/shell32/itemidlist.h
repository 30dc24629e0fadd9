// Our item-id lists. The desktop is the empty list; every other item is one SHITEMID whose
// first byte names its kind, followed for a file-system folder by its Windows path (ANSI,
// NUL-terminated). Lists are allocated with the task allocator, so the shell's IMalloc frees them.
#pragma once
#include <string>

#include "w32/shlobj.h"

namespace w32 {

enum class ShellItemKind : unsigned char { Desktop = 0, MyComputer = 1, Folder = 2 };

LPITEMIDLIST CreateIdList(ShellItemKind kind, const std::string& ansiPath = std::string());
ShellItemKind IdListKind(LPCITEMIDLIST pidl);
std::string IdListPath(LPCITEMIDLIST pidl);  // the Windows path of a folder item, else empty
size_t IdListSize(LPCITEMIDLIST pidl);       // bytes, terminator included

}  // namespace w32
