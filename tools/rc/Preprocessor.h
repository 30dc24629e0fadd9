// The part of the C preprocessor that resource scripts and the headers they share with the
// program need:
//
//   #include "file"        the file's tokens in place of the line; the name is taken relative to
//                          the folder of the file that includes it (or as it stands if absolute)
//   #define NAME number    NAME stands for the number (decimal or 0x hex, optionally negative)
//                          wherever it appears after the line
//   #pragma once           the file is read once however often it is included
//
// A name may be defined again only with the same value. Anything else after '#' is an error.
#pragma once
#include <string>
#include <vector>

#include "Lexer.h"

namespace rc {

// Reads the script at `path` with everything it includes and returns its tokens, defined names
// replaced by Number tokens (whose text keeps the name). Throws ScriptError, naming the file and
// the line, or std::runtime_error when the script itself cannot be read.
std::vector<Token> Preprocess(const std::string& path);

}  // namespace rc
