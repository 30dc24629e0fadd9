// Folder functions and file queries: attributes, searches, creating and removing folders, and
// the machine's Windows, system and current directories.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "errno_map.h"
#include "handles.h"
#include "host/codepage.h"
#include "host/host_ops.h"
#include "host/machine.h"
#include "host/paths.h"
#include "host/trace.h"
#include "host/unnamed_temporaries.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

// A folder's listing, with the temporary files waiting without a name in it named first, so that
// a search sees them as Windows would.
DIR* OpenListing(const std::string& host) {
    // Order matters: naming has to come before opendir, so that the listing read afterwards
    // already holds those entries.
    NameUnnamedUnder(host);
    return Host().opendir(host.c_str());
}

// State of one search, owned by the handle table. The matching names are collected once, when the
// search starts, and next indexes the first one not yet looked at, so entries added to the folder
// later are not reported.
struct FindObject : KernelObject {
    std::string folder;
    std::vector<std::string> names;  // UTF-8 leaf names still to report
    size_t next = 0;
};

// A stamp of 1 s and 500 ns gives (1 + 11644473600) * 10000000 + 5 = 116444736010000005. Times
// before 1970 also work back to 1601, since the unsigned sum wraps to the right value.
void ToFileTime(const struct timespec& t, FILETIME& ft) {
    // 100-ns intervals since 1601-01-01.
    uint64_t v = (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
    ft.dwLowDateTime = DWORD(v);
    ft.dwHighDateTime = DWORD(v >> 32);
}

// The result is never 0, because either DIRECTORY or ARCHIVE is set. Only the owner's write bit
// decides READONLY: a file of mode 0444 gives READONLY and ARCHIVE, whatever the group and others
// may do.
DWORD AttributesOf(const struct stat& st) {
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    if (!S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
    return a;
}

// Returns false, with data untouched, when the name cannot be given to an ANSI caller; the
// searches then pass over the entry.
bool FillFindData(const struct stat& st, const std::string& leaf, WIN32_FIND_DATAA* data) {
    bool lossy = false;
    std::string ansi = Utf8ToAnsi(leaf, 0, &lossy);
    // A lossy name would not lead back to the same file. The size limit leaves room for the
    // terminating zero, so at most MAX_PATH - 1 bytes pass.
    if (lossy || ansi.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(st);
    ToFileTime(st.st_ctim, data->ftCreationTime);
    ToFileTime(st.st_atim, data->ftLastAccessTime);
    ToFileTime(st.st_mtim, data->ftLastWriteTime);
    // A file of 5 GiB (0x140000000 bytes) gives high 1 and low 0x40000000. Folders keep the zeros
    // from memset.
    if (!S_ISDIR(st.st_mode)) {
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data->nFileSizeLow = DWORD(st.st_size);
    }
    std::memcpy(data->cFileName, ansi.c_str(), ansi.size() + 1);
    return true;
}

// Entries are examined only when reported, so one deleted since the listing, or a link whose
// target is gone, fails here and is skipped.
bool FillFindData(const std::string& folder, const std::string& leaf, WIN32_FIND_DATAA* data) {
    struct stat st;
    return Host().stat((folder + "/" + leaf).c_str(), &st) == 0 && FillFindData(st, leaf, data);
}

// What stat (following a link) says of a resolved path that exists: the lookup's own lstat when
// the leaf is no link.
bool StatOf(const ResolvedPath& p, struct stat& st) {
    // An lstat of a link describes the link itself, so only other kinds of entry can reuse it.
    if (p.haveStat && !S_ISLNK(p.st.st_mode)) {
        st = p.st;
        return true;
    }
    // The flags of 0 make fstatat follow the link, and the lookup starts from the folder's open
    // descriptor.
    if (p.folder) return Host().fstatat(p.folder->fd, p.leaf.c_str(), &st, 0) == 0;
    return Host().stat(p.host.c_str(), &st) == 0;
}

// Two meanings share the return value: the length without the terminator when copied, or the size
// needed with it when not. For 10 characters, a size of 11 copies and returns 10, while a size of
// 10 writes nothing and returns 11. With a non-null buffer, a result below size therefore means it
// was filled.
UINT CopyOut(const std::string& text, LPSTR buffer, UINT size) {
    if (!buffer || size <= text.size()) return UINT(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return UINT(text.size());
}

}  // namespace
}  // namespace w32

using namespace w32;

// A link counts as what it points to; one with no reachable target is reported as not found.
// Success leaves the last error as it was.
DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    DWORD result = INVALID_FILE_ATTRIBUTES;
    ResolvedPath p = ResolvePath(name ? name : "");
    struct stat st;
    if (p.error) {
        SetLastError(p.error);
    } else if (!p.exists || !StatOf(p, st)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    } else {
        result = AttributesOf(st);
    }
    W32_TRACE("GetFileAttributesA", result, name);
    return result;
}

// Works in two ways. A plain name is resolved directly and becomes a search with one entry, while
// a pattern with * or ? lists its folder and keeps the matching names. Either way the first entry
// goes into data before a handle is made, so a failed search leaves nothing to close.
HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
    HANDLE result = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    std::string_view path = name ? name : "";
    size_t leafAt = AnsiLeafStart(path);
    std::string pattern(path.substr(leafAt));
    std::unique_ptr<FindObject> obj;  // made once there is something to find (a missing name is the common case)
    if (pattern.empty()) {
        error = ERROR_FILE_NOT_FOUND;  // a folder path with a final separator names no entry
    } else if (pattern.find_first_of("*?") == std::string::npos) {
        ResolvedPath p = ResolvePath(path);
        if (p.error) {
            error = p.error;
        } else if (!p.exists || p.isRoot) {
            error = ERROR_FILE_NOT_FOUND;
        } else {
            obj = std::make_unique<FindObject>();
            // The root was ruled out above, so p.folder can be used here.
            obj->folder = p.folder->host;
            obj->names.push_back(p.leaf);
            struct stat st;
            if (StatOf(p, st) && FillFindData(st, p.leaf, data)) {
                // The only name is already reported, so the first FindNextFileA ends the search.
                obj->next = 1;
                result = AddKernelObject(std::move(obj));
            } else {
                error = ERROR_FILE_NOT_FOUND;
            }
        }
    } else {
        std::string folderPath(path.substr(0, leafAt));
        // A bare pattern such as "*.txt" has no folder part and searches the current directory.
        ResolvedPath p = ResolvePath(folderPath.empty() ? "." : folderPath);
        std::string utf8Pattern;
        // A pattern that cannot be converted to UTF-8 ends as ERROR_PATH_NOT_FOUND, since p.error
        // is 0 in that case.
        if (p.error || !p.isDirectory || !AnsiToUtf8Strict(pattern, utf8Pattern)) {
            error = p.error ? p.error : ERROR_PATH_NOT_FOUND;
        } else if (DIR* d = OpenListing(p.host)) {
            obj = std::make_unique<FindObject>();
            // Pattern and entry names go through the same folding before they are compared, but
            // the names are stored unfolded, because they are needed for stat and for the caller.
            std::string folded = FoldName(utf8Pattern);
            struct stat self;
            // The machine folder reached through a drive: its own files are not shown.
            const bool machineFolder = Host().fstat(dirfd(d), &self) == 0 && Machine::Get().IsMachineFolder(self.st_dev, self.st_ino);
            while (struct dirent* e = Host().readdir(d)) {
                std::string n = e->d_name;
                if (machineFolder && Machine::IsOwnFileName(FoldName(n))) continue;
                // The flags come to 0, so a leading dot is nothing special: "*" matches ".profile"
                // too.
                if (fnmatch(folded.c_str(), FoldName(n).c_str(), FNM_PERIOD * 0) == 0) obj->names.push_back(n);
            }
            Host().closedir(d);
            obj->folder = p.host;
            if (obj->names.empty()) error = ERROR_FILE_NOT_FOUND;
        } else {
            error = Win32ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
        }
    }
    // Only the wildcard branch gets here without an error or a result, so obj is set and has at
    // least one name. Names that cannot be reported are stepped over.
    if (!error && result == INVALID_HANDLE_VALUE) {
        while (obj->next < obj->names.size() && !FillFindData(obj->folder, obj->names[obj->next], data)) ++obj->next;
        if (obj->next >= obj->names.size()) {
            error = ERROR_FILE_NOT_FOUND;
        } else {
            // Steps past the entry just reported, and must come before obj is moved into the
            // table.
            ++obj->next;
            result = AddKernelObject(std::move(obj));
        }
    }
    // Set on success too, where it clears the last error to ERROR_SUCCESS.
    SetLastError(error);
    W32_TRACE("FindFirstFileA", TraceValue(result), name);
    return result;
}

// With three reportable names, FindFirstFileA leaves next at 1, two calls here report the others,
// and the third gives ERROR_NO_MORE_FILES. The handle stays open after that until FindClose. The
// object is used outside the table's lock, so the handle must not be closed during the call.
BOOL WINAPI FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
    FindObject* f = GetKernelObjectAs<FindObject>(h);
    BOOL ok = FALSE;
    // Null for an unknown handle and also for one of another kind of object, as the lookup is a
    // dynamic_cast.
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else {
        while (f->next < f->names.size() && !FillFindData(f->folder, f->names[f->next], data)) ++f->next;
        if (f->next < f->names.size()) {
            ++f->next;
            ok = TRUE;
        } else {
            SetLastError(ERROR_NO_MORE_FILES);
        }
    }
    W32_TRACE("FindNextFileA", ok, h);
    return ok;
}

BOOL WINAPI FindClose(HANDLE h) {
    // The type check comes first, so that a handle of another kind is refused and stays open.
    BOOL ok = GetKernelObjectAs<FindObject>(h) && CloseKernelObject(h);
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
    W32_TRACE("FindClose", ok, h);
    return ok;
}

// Creates only the last component of the path. An existing entry of either kind, file or folder,
// gives ERROR_ALREADY_EXISTS.
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    BOOL ok = FALSE;
    ResolvedPath p = ResolvePath(name ? name : "");
    if (p.error) {
        SetLastError(p.error);
    } else if (p.exists) {
        SetLastError(ERROR_ALREADY_EXISTS);
    } else if (Host().mkdirat(p.folder->fd, p.leaf.c_str(), 0755) != 0) {
        SetLastError(Win32ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
    } else {
        // Noted only once mkdirat has succeeded, so a failed call records no entry.
        NoteEntryAdded(p.folder, p.leaf, true);
        NoteNameToCommit(p.folder);  // durable with the next commit, with the names made in it
        ok = TRUE;
    }
    W32_TRACE("CreateDirectoryA", ok, name);
    return ok;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
    BOOL ok = FALSE;
    ResolvedPath p = ResolvePath(name ? name : "");
    if (p.error) {
        SetLastError(p.error);
    } else if (!p.exists || p.isRoot) {
        // A root is refused even though it exists, and isRoot picks the error for the two cases
        // joined here.
        SetLastError(p.isRoot ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    } else if (!p.isDirectory) {
        SetLastError(ERROR_DIRECTORY);
    } else if (NameUnnamedUnder(p.host), Host().unlinkat(p.folder->fd, p.leaf.c_str(), AT_REMOVEDIR) != 0) {
        // (A temporary file waiting without a name in it got its name first: the folder is not
        // empty, as on Windows.)
        SetLastError(Win32ErrorFromErrno(errno));
    } else {
        // Reached only after the host has removed the folder; a folder with entries fails in
        // unlinkat and stays recorded.
        NoteEntryRemoved(p.folder, p.leaf, true);
        ok = TRUE;
    }
    W32_TRACE("RemoveDirectoryA", ok, name);
    return ok;
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    UINT r = CopyOut(Machine::WindowsDir(), buffer, size);
    // The buffer is traced only when the result shows that it was filled; otherwise its contents
    // are not this call's.
    W32_TRACE("GetWindowsDirectoryA", r, r < size ? TraceValue(buffer) : TraceValue(nullptr), size);
    return r;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    UINT r = CopyOut(Machine::SystemDir(), buffer, size);
    W32_TRACE("GetSystemDirectoryA", r, r < size ? TraceValue(buffer) : TraceValue(nullptr), size);
    return r;
}

// Takes size before buffer, the reverse of the two functions above, but follows the same rule for
// its result.
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    DWORD r = CopyOut(CurrentDirectoryWindows(), buffer, size);
    W32_TRACE("GetCurrentDirectoryA", r, size, r < size ? TraceValue(buffer) : TraceValue(nullptr));
    return r;
}
