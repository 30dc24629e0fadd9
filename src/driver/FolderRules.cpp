// IsDirectory, IsExistingFile, DirectoryPart, MakeDirectory and MakeDirectoryPath.
#include "FolderRules.h"

#include "AddBackslash.h"
#include "rtl/sysutils.h"
#include "w32/windows.h"

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PathState ExaminePath(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? PathState::Missing : PathState::Unusable;
    FindClose(search);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathState::Folder : PathState::File;
}

bool IsExistingFile(const std::string& path) { return ExaminePath(path) == PathState::File; }

size_t DirectoryPartLength(const std::string& path) {
    // Walk forward so that a trail byte of a double-byte character is never taken for a
    // backslash or colon; remember where the last real separator ends. No code page has a lead
    // byte below 0x80, so only the other bytes are asked about.
    size_t end = 0;
    size_t i = 0;
    while (i < path.size()) {
        BYTE c = static_cast<BYTE>(path[i]);
        if (c >= 0x80 && IsDBCSLeadByte(c) && i + 1 < path.size()) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == ':') end = i + 1;
        ++i;
    }
    return end;
}

std::string DirectoryPart(const std::string& path) { return path.substr(0, DirectoryPartLength(path)); }

bool MakeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != FALSE; }

void MakeDirectoryPath(const std::string& original) {
    std::string path = original;
    if (path.empty()) Raise<Exception>("Unable to create directory");
    size_t last = LastCharacterOffset(path);
    if (last == path.size() - 1 && path[last] == '\\') path.pop_back();
    if (path.size() < 3) return;
    if (IsDirectory(path)) return;
    std::string parent = DirectoryPart(path);
    if (parent == path) return;
    MakeDirectoryPath(parent);
    MakeDirectory(path);
}
