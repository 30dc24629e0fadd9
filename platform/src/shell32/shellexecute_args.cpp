// The parameter splitting of ShellExecuteA, as CommandLineToArgvW splits what follows the
// program name.
#include "shellexecute_args.h"

namespace w32 {

std::vector<std::string> SplitCommandLineArguments(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = s.size();
    while (true) {
        while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= n) break;
        // An argument exists once a non-blank character is seen, so a bare pair of quotes still
        // pushes an empty argument. A quote left open runs to the end of the text.
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = s[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                size_t j = i;
                while (j < n && s[j] == '\\') ++j;
                size_t count = j - i;
                // Three backslashes before a quote add one backslash and a literal quote, and i
                // moves past the quote. Two add one backslash and leave i on the quote.
                if (j < n && s[j] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg.push_back('"');
                        i = j + 1;
                    } else {
                        i = j;  // the quote delimits: handled next
                    }
                } else {
                    arg.append(count, '\\');
                    i = j;
                }
                continue;
            }
            if (c == '"') {
                // "a""b c" gives a"b and then c: the doubled quote ends the quoted part, so the
                // space after b separates.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg.push_back('"');
                    quoted = false;
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace w32
