// Splits a resource script into tokens: words, numbers, quoted strings and punctuation, with
// // and /* */ comments skipped. Strings keep their bytes (Windows-1252); "" inside a string is a
// quote, and a backslash is an ordinary character.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace rc {

enum class TokenKind { Word, Number, String, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // the word, the string's bytes, or the punctuation character
    int64_t number = 0;
    int line = 0;
};

// A script error; the message names the line.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

std::vector<Token> Tokenize(const std::string& script);

}  // namespace rc
