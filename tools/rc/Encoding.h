// Script text is Windows-1252; templates hold UTF-16.
#pragma once
#include <string>

namespace rc {

std::u16string Cp1252ToUtf16(const std::string& bytes);

}  // namespace rc
