// UTF-8 to Windows-1251, for the Russian readme: the payload carries texts in the code page
// that their readers expect, while the sources are kept in UTF-8.
#pragma once
#include <string>

// Converts text; std::runtime_error naming the first character that has no 1251 form.
std::string Utf8ToCp1251(const std::string& utf8);
