// The machine's ANSI code page: conversions to UTF-16 and UTF-8 and the double-byte rules that
// path handling needs (a trail byte of 0x5C is never a backslash).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace w32 {

unsigned AnsiCodePage();  // the machine's code page (1252 unless the profile says otherwise)
bool IsLeadByte(unsigned codePage, unsigned char b);
// Whether the conversions of a code page can be made here (in both directions).
bool CanConvertCodePage(unsigned codePage);

// Conversions; bytes that the code page cannot map come out as U+FFFD (towards Unicode) or '?'.
// The *Strict forms report failure instead.
std::u16string AnsiToUtf16(std::string_view ansi, unsigned codePage = 0);
bool AnsiToUtf16Strict(std::string_view ansi, unsigned codePage, std::u16string& out);
std::string Utf16ToAnsi(std::u16string_view wide, unsigned codePage = 0, bool* lossy = nullptr);
std::string AnsiToUtf8(std::string_view ansi, unsigned codePage = 0);
bool AnsiToUtf8Strict(std::string_view ansi, std::string& out, unsigned codePage = 0);
std::string Utf8ToAnsi(std::string_view utf8, unsigned codePage = 0, bool* lossy = nullptr);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view wide);

// Offset of the first byte of the last character of an ANSI string (npos when empty).
size_t LastCharOffset(std::string_view ansi, unsigned codePage = 0);

// Offset just after the last separator of an ANSI path (a backslash, a slash, or the colon of a
// drive letter), walking double-byte characters whole; 0 when there is none.
size_t AnsiLeafStart(std::string_view ansiPath, unsigned codePage = 0);

}  // namespace w32
