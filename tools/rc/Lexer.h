// Splits a resource script into tokens: words, numbers, quoted strings and punctuation, with
// // and /* */ comments skipped. Strings keep their bytes (Windows-1252); "" inside a string is a
// quote, and a backslash is an ordinary character. A line whose first character other than blanks
// is '#' is a preprocessor directive and becomes one Directive token holding the rest of the line.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rc {

enum class TokenKind { Word, Number, String, Punct, Directive, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // the word, the string's bytes, the punctuation character or the directive
    int64_t number = 0;
    std::string file;   // the script or header the token comes from, as the errors name it
    int line = 0;
};

// A script error; the message names the file and the line.
class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ": line " + std::to_string(line) + ": " + what) {}
};

// Tokenizes the text of `file`, whose first line is `firstLine`. The list ends in an End token.
std::vector<Token> Tokenize(const std::string& text, const std::string& file, int firstLine = 1);

}  // namespace rc
