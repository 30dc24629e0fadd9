// AddBackslash: makes a folder path end with a backslash so that names can be appended to it.
#pragma once
#include <string>

std::string AddBackslash(const std::string& path);

// The offset of the last character of an ANSI path in the machine's code page (npos if empty).
size_t LastCharacterOffset(const std::string& path);
