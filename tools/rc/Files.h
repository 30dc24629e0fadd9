// Small file helpers shared by the compiler's parts.
#pragma once
#include <string>

namespace rc {

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path);

// Reads a whole regular file into `out`; on failure returns false with errno set.
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace rc
