// Windows paths on the host: drive letters mapped to host folders, both separators, names
// matched without regard to case (keeping the case they were created with), invalid names
// rejected, no way above a drive's folder; the folders reached are kept open so lookups stay linear.
#pragma once
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "open_folders.h"
#include "unnamed_temporaries.h"
#include "w32/windef.h"

namespace w32 {

struct ResolvedPath {
    DWORD error = 0;          // a Win32 error code; 0 when the path could be mapped
    std::string host;         // host path of the whole path (the leaf as found on disk, or as given)
    std::string leaf;         // the last component in UTF-8 (empty for a drive root)
    bool exists = false;      // the leaf exists on disk
    bool isDirectory = false; // ...and is a folder (always true for a drive root)
    bool isRoot = false;      // the path names a drive's root folder
    FolderRef folder;         // the open folder that holds the leaf (null for a drive root or on error)
    bool haveStat = false;    // st holds what lstat said of the leaf
    struct stat st {};
    UnnamedRef unnamed;       // with keepUnnamed: the file that waits without a name under the leaf
};

// Maps an ANSI path of the machine's code page. Every folder before the leaf must exist
// (ERROR_PATH_NOT_FOUND otherwise); the leaf may be missing. A call that acts right after its
// caller asked about the same folder passes PathUse::Act (open_folders.h): the folder's watch
// vouches for it and its names, and the leaf gets no lstat of its own. A leaf that names a temporary file
// still waiting without a name (unnamed_temporaries.h) is given that name on the disk first,
// unless the caller deals with such files itself (keepUnnamed): it is then in `unnamed`, and one
// whose group the committer was naming is waited for and found on the disk instead.
ResolvedPath ResolvePath(std::string_view ansiPath, PathUse use = PathUse::Look, bool keepUnnamed = false);

// The process's current directory as a Windows path (ANSI), and as a host path.
std::string CurrentDirectoryWindows();
std::string CurrentDirectoryHost();

// The Windows (ANSI) form of a host path inside one of the machine's drives; empty when outside.
std::string HostToWindowsPath(const std::string& hostPath);

// Case folding used for name matching (UTF-8 in, UTF-8 out).
std::string FoldName(std::string_view utf8);

}  // namespace w32
