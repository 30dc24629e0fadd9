// The path rules every stage relies on: existence tests and the creation of folder chains.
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
