// AddBackslash. The test is made on the last character of the code page, not the last byte:
// in a double-byte code page a final character whose trail byte is 0x5C is no backslash, and
// testing the byte would glue the next name onto the folder's name.
#include "AddBackslash.h"

#include "w32/windows.h"

size_t LastCharacterOffset(const std::string& path) {
    if (path.empty()) return std::string::npos;
    size_t i = 0, last = 0;
    while (i < path.size()) {
        last = i;
        i += (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) ? 2 : 1;
    }
    return last;
}

std::string AddBackslash(const std::string& path) {
    if (path.empty()) return path;
    size_t last = LastCharacterOffset(path);
    if (last == path.size() - 1 && path[last] == '\\') return path;
    return path + "\\";
}
