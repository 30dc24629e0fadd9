// Directives are read with the script's own lexer: a #define's name is a word and its value a
// number, an #include's file a quoted string. Files are told apart by their real paths, so a
// header reached by two spellings is still one file for #pragma once and for loop detection.
#include "Preprocessor.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "Files.h"
#include "Symbols.h"

namespace rc {
namespace {

// Reports at the directive's own token, so the error names the file and line that hold the
// directive.
[[noreturn]] void Fail(const Token& directive, const std::string& what) {
    throw ScriptError(directive.file, directive.line, what);
}

// Falls back to the path as given when it cannot be resolved, so callers get a usable key either
// way.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Read walks one file's tokens and hands directives to Directive, which may come back to Read
// through Include. The nested call appends to the same out_, so included tokens land where the
// #include stood. An object serves one Run, which moves its result out.
class Preprocessor {
public:
    std::vector<Token> Run(const std::string& path) {
        std::string text;
        if (!ReadWholeFile(path, text)) throw std::runtime_error(path + ": " + std::strerror(errno));
        Read(path, text);
        // The End tokens of the files read are dropped on the way, so the one End that the parser
        // needs is added here, with the script's name and last line.
        Token end;
        end.file = path;
        end.line = lastLine_;
        out_.push_back(end);
        return std::move(out_);
    }

private:
    struct Definition {
        int64_t value;
        std::string file;
        int line;
    };
    // One entry per file being read, outermost first; the last one is the file whose tokens are
    // now being handled.
    struct Open {
        std::string real;   // the file's real path
        std::string shown;  // the name the errors use
        int line = 0;       // the line of the #include being read, while it is read
    };

    void Read(const std::string& shown, const std::string& text) {
        open_.push_back({RealPath(shown), shown, 0});
        std::vector<Token> tokens = Tokenize(text, shown);
        for (Token& t : tokens) {
            if (t.kind == TokenKind::End) {
                // At depth 1 the file is the script itself. Ends of included files are ignored,
                // both here and in out_, or the parser would stop at the first header's end.
                if (open_.size() == 1) lastLine_ = t.line;
            } else if (t.kind == TokenKind::Directive) {
                Directive(t);
            } else {
                // Definitions are applied as tokens go by, so a name used above its #define stays
                // a word. Strings are left alone.
                if (t.kind == TokenKind::Word)
                    if (auto d = defines_.find(t.text); d != defines_.end()) {
                        t.kind = TokenKind::Number;
                        t.number = d->second.value;
                    }
                out_.push_back(std::move(t));
            }
        }
        open_.pop_back();
    }

    // Tokenizes the directive's text afresh, without replacing defined names. That lets a repeated
    // #define still see its name as a word. The list ends in End, so a check may look at the next
    // entry once the current one is known not to be End.
    void Directive(const Token& d) {
        auto fail = [&](const std::string& what) { Fail(d, what); };
        // <file> names a system header; the lexer would stop at its '<'.
        size_t at = d.text.find_first_not_of(" \t\r");
        if (at != std::string::npos && d.text.compare(at, 7, "include") == 0) {
            size_t next = d.text.find_first_not_of(" \t\r", at + 7);
            if (next != std::string::npos && d.text[next] == '<')
                fail("#include <file> is not supported; write #include \"file\"");
        }
        std::vector<Token> words = Tokenize(d.text, d.file, d.line);
        if (words[0].kind == TokenKind::End) return;  // a lone '#' does nothing
        const std::string& name = words[0].text;
        if (words[0].kind != TokenKind::Word) fail("expected a directive after '#'");
        if (name == "include") {
            // The file name must not be empty because Include looks at its first character.
            if (words[1].kind != TokenKind::String || words[1].text.empty() || words[2].kind != TokenKind::End)
                fail("expected #include \"file\"");
            Include(d, words[1].text);
        } else if (name == "define") {
            Define(d, words);
        } else if (name == "pragma") {
            if (words[1].kind != TokenKind::Word || words[1].text != "once" || words[2].kind != TokenKind::End)
                fail("only #pragma once is supported");
            // Marks the file now being read, which is the last open one; the mark takes effect at
            // the next #include of it.
            once_.insert(open_.back().real);
        } else {
            fail("unsupported directive #" + name);
        }
    }

    // For "NAME -5" the words are define, NAME, -, 5 and End, so `at` moves from 2 to 3 and the
    // value is -5. The value must be a literal number; another defined name is refused.
    void Define(const Token& d, const std::vector<Token>& w) {
        auto fail = [&](const std::string& what) { Fail(d, what); };
        if (w[1].kind != TokenKind::Word) fail("expected a name after #define");
        const std::string& name = w[1].text;
        size_t at = 2;
        bool negative = w[at].kind == TokenKind::Punct && w[at].text == "-";
        if (negative) ++at;
        if (w[at].kind != TokenKind::Number || w[at + 1].kind != TokenKind::End)
            fail("#define " + name + ": expected a number");
        int64_t value = negative ? -w[at].number : w[at].number;
        // A repeat with the same value returns early and keeps the first place of definition,
        // which a later conflict will name.
        if (auto old = defines_.find(name); old != defines_.end()) {
            if (old->second.value != value)
                fail(name + " redefined as " + std::to_string(value) + "; " + old->second.file + " line " +
                     std::to_string(old->second.line) + " defined it as " + std::to_string(old->second.value));
            return;
        }
        // A shared header may repeat a built-in name with its own value: #define IDOK 1 passes and
        // #define IDOK 2 fails.
        if (auto builtIn = LookupSymbol(name); builtIn && *builtIn != value)
            fail(name + " redefined as " + std::to_string(value) + "; it is predefined as " + std::to_string(*builtIn));
        defines_[name] = {value, d.file, d.line};
    }

    void Include(const Token& d, const std::string& name) {
        std::string shown = name[0] == '/' ? name : FolderOf(d.file) + "/" + name;
        std::string text;
        if (!ReadWholeFile(shown, text))
            Fail(d, "cannot open include file \"" + name + "\": " + std::strerror(errno));
        std::string real = RealPath(shown);
        if (once_.count(real)) return;
        // Set before the search below, because the loop message prints this line for the innermost
        // file.
        open_.back().line = d.line;
        for (size_t i = 0; i < open_.size(); ++i) {
            if (open_[i].real != real) continue;
            std::string chain;
            for (size_t k = i; k < open_.size(); ++k)
                chain += open_[k].shown + " line " + std::to_string(open_[k].line) + " includes " +
                         (k + 1 < open_.size() ? open_[k + 1].shown : shown) + (k + 1 < open_.size() ? "; " : "");
            Fail(d, "include loop: " + chain);
        }
        Read(shown, text);
    }

    std::vector<Token> out_;
    std::vector<Open> open_;
    std::map<std::string, Definition> defines_;
    std::set<std::string> once_;
    int lastLine_ = 1;
};

}  // namespace

std::vector<Token> Preprocess(const std::string& path) { return Preprocessor().Run(path); }

}  // namespace rc
