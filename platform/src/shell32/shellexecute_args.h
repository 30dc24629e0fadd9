// Splitting a parameter string into arguments by the Windows command-line rules.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace w32 {

// Spaces and tabs separate arguments outside quotes; quotes group and are dropped; 2n
// backslashes before a quote give n backslashes and the quote delimits, 2n+1 give n backslashes
// and a literal quote; other backslashes are literal; inside quotes a doubled quote gives one
// literal quote and ends the quoted part. Works on UTF-8 or any ASCII-compatible text.
std::vector<std::string> SplitCommandLineArguments(std::string_view params);

}  // namespace w32
