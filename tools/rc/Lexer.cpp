// The resource script's tokens.
#include "Lexer.h"

#include <cctype>

namespace rc {

// One pass turns the text into tokens in order: each round skips a blank or a comment, or builds
// one token chosen by its first character. line starts at firstLine and is stamped on tokens and
// errors, so a branch that moves past a newline has to count it. A character that no branch
// accepts throws ScriptError. The list ends with an extra token that has only a file and a line,
// so it is never empty.
std::vector<Token> Tokenize(const std::string& s, const std::string& file, int firstLine) {
    std::vector<Token> out;
    int line = firstLine;
    bool lineStart = true;  // nothing but blanks so far on this line
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') { ++line; ++i; lineStart = true; continue; }
        if (std::isspace((unsigned char)c)) { ++i; continue; }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            int start = line;
            size_t end = s.find("*/", i + 2);
            if (end == std::string::npos) throw ScriptError(file, start, "comment is not closed");
            // Counts the newlines inside the comment, since the jump past it bypasses the main
            // loop's own count.
            for (size_t k = i; k < end; ++k) line += s[k] == '\n';
            i = end + 2;
            continue;
        }
        Token t;
        t.file = file;
        t.line = line;
        if (c == '#' && lineStart) {
            t.kind = TokenKind::Directive;
            size_t end = s.find('\n', i);
            if (end == std::string::npos) end = s.size();
            t.text = s.substr(i + 1, end - i - 1);
            // Stops on the newline, not after it, so the main loop counts the line and sets
            // lineStart again.
            i = end;
        } else if (c == '"') {
            t.kind = TokenKind::String;
            ++i;
            for (;;) {
                if (i >= s.size() || s[i] == '\n') throw ScriptError(file, t.line, "string is not closed");
                if (s[i] == '"') {
                    // A doubled quote stands for one quote character: "a""b" gives a"b.
                    // Backslashes are kept as they are.
                    if (i + 1 < s.size() && s[i + 1] == '"') { t.text.push_back('"'); i += 2; continue; }
                    ++i;
                    break;
                }
                t.text.push_back(s[i++]);
            }
        } else if (std::isdigit((unsigned char)c)) {
            t.kind = TokenKind::Number;
            size_t start = i;
            // A leading 0 without x doesn't mean octal: 010 is ten.
            int base = 10;
            if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
            size_t digits = i;
            while (i < s.size() && std::isxdigit((unsigned char)s[i]) && (base == 16 || std::isdigit((unsigned char)s[i]))) ++i;
            if (i == digits) throw ScriptError(file, line, "malformed number");
            // The digit limit, which counts leading zeros, keeps stoull and the int64_t in range.
            if (i - digits > (base == 16 ? 8u : 10u)) throw ScriptError(file, line, "number too large");
            t.number = int64_t(std::stoull(s.substr(digits, i - digits), nullptr, base));
            while (i < s.size() && (s[i] == 'L' || s[i] == 'l' || s[i] == 'U' || s[i] == 'u')) ++i;
            // Refuses 12ab outright instead of splitting it into a number and a word.
            if (i < s.size() && (std::isalnum((unsigned char)s[i]) || s[i] == '_'))
                throw ScriptError(file, line, "malformed number " + s.substr(start, i + 1 - start));
            t.text = s.substr(start, i - start);
        } else if (std::isalpha((unsigned char)c) || c == '_') {
            t.kind = TokenKind::Word;
            while (i < s.size() && (std::isalnum((unsigned char)s[i]) || s[i] == '_')) t.text.push_back(s[i++]);
        } else if (c == ',' || c == '|' || c == '-' || c == '+' || c == '(' || c == ')' || c == '~') {
            // A minus sign is a token of its own, so Number tokens are never negative.
            t.kind = TokenKind::Punct;
            t.text = std::string(1, c);
            ++i;
        } else {
            throw ScriptError(file, line, std::string("unexpected character '") + c + "'");
        }
        lineStart = false;
        out.push_back(std::move(t));
    }
    Token end;
    end.file = file;
    end.line = line;
    out.push_back(end);
    return out;
}

}  // namespace rc
