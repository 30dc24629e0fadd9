// The path rules every stage relies on: existence tests, the creation of folder chains, and
// making what was written durable.
#pragma once
#include <string>

bool IsDirectory(const std::string& path);
bool IsExistingFile(const std::string& path);

// What IsExistingFile's lookup found under the path: a file, a folder, no entry (ERROR_FILE_NOT_FOUND),
// or a path that cannot be looked at (its folder is missing, the name is not valid).
enum class PathState { File, Folder, Missing, Unusable };
PathState ExaminePath(const std::string& path);
std::string DirectoryPart(const std::string& path);
// The length of DirectoryPart(path), without making it.
size_t DirectoryPartLength(const std::string& path);
bool MakeDirectory(const std::string& path);
void MakeDirectoryPath(const std::string& path);

// Makes all that was written on a drive ("\\.\C:") durable, or the names in a folder (a path
// without a separator at the end): FlushFileBuffers on a handle to it. False when that failed.
bool FlushToDisk(const std::string& driveOrFolder, bool folder);
