// Reading one line of the platform's call trace: its function name, its result and its
// arguments, strings unescaped and everything else as the JSON text.
#pragma once
#include <string>
#include <vector>

namespace lvtest {

// fn stays empty when the line names no function. Each top-level argument is one entry, and a
// nested array or object stays whole as its JSON text.
struct TraceCall {
    std::string fn;
    std::vector<std::string> args;
    std::string ret;
};

namespace detail {
// Reads one JSON value at s[i]: a string (unescaped; \uXXXX written as UTF-8) or a bare token.
inline std::string ReadJsonValue(const std::string& s, size_t& i) {
    std::string out;
    if (s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\' && i + 1 < s.size()) {
                char e = s[++i];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case 'u': {
                        unsigned cp = unsigned(std::stoul(s.substr(i + 1, 4), nullptr, 16));
                        // Stops on the last hex digit; the shared step after the switch moves past
                        // it.
                        i += 4;
                        if (cp < 0x80) {
                            out += char(cp);
                        } else if (cp < 0x800) {
                            out += char(0xC0 | (cp >> 6));
                            out += char(0x80 | (cp & 0x3F));
                        } else {
                            out += char(0xE0 | (cp >> 12));
                            out += char(0x80 | ((cp >> 6) & 0x3F));
                            out += char(0x80 | (cp & 0x3F));
                        }
                        break;
                    }
                    // Covers the quote, the backslash and the slash, which stand for themselves.
                    default: out += e; break;
                }
                ++i;
            } else {
                out += s[i++];
            }
        }
        ++i;
        return out;
    }
    // Depth lets commas and brackets inside a nested value pass: from "[1, 2], 3" this takes "[1,
    // 2]" and leaves i on the comma after it.
    int depth = 0;
    while (i < s.size() && (depth > 0 || (s[i] != ',' && s[i] != ']' && s[i] != '}'))) {
        if (s[i] == '[' || s[i] == '{') ++depth;
        if (s[i] == ']' || s[i] == '}') --depth;
        out += s[i++];
    }
    return out;
}
inline void SkipSpaces(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
}
}  // namespace detail

// The keys are matched with their exact spacing, and 6, 9 and 7 are the lengths of the matched
// texts. Each search starts where the last value ended, so fn, args and ret must come in that
// order.
inline TraceCall ParseTraceLine(const std::string& line) {
    TraceCall c;
    size_t i = line.find("\"fn\": ");
    if (i == std::string::npos) return c;
    i += 6;
    c.fn = detail::ReadJsonValue(line, i);
    size_t a = line.find("\"args\": [", i);
    if (a != std::string::npos) {
        i = a + 9;
        detail::SkipSpaces(line, i);
        while (i < line.size() && line[i] != ']') {
            c.args.push_back(detail::ReadJsonValue(line, i));
            detail::SkipSpaces(line, i);
        }
    }
    // Starting after the arguments keeps text inside them from being taken for the result.
    size_t r = line.find("\"ret\": ", i);
    if (r != std::string::npos) {
        i = r + 7;
        c.ret = detail::ReadJsonValue(line, i);
    }
    return c;
}

// Every traced call whose name starts with the prefix, in order.
template <class Lines>
std::vector<TraceCall> CallsWithPrefix(const Lines& lines, const std::string& prefix) {
    std::vector<TraceCall> out;
    for (const auto& l : lines) {
        TraceCall c = ParseTraceLine(l);
        // rfind from position 0 tests only the start of the name. A line without a function has an
        // empty name and passes only for an empty prefix.
        if (c.fn.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
}

}  // namespace lvtest
