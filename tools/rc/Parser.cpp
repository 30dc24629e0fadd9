// Reads a resource script. Statements, one resource each:
//
//   NAME DIALOG x, y, cx, cy          then STYLE, EXSTYLE, CAPTION, FONT lines and
//   BEGIN CONTROL "text", id, "class", style, x, y, cx, cy [, exstyle] ... END
//   NAME ICON "file.ico"
//   NAME RCDATA "file"
//   NAME TYPE "file"                  any other type, by number or by name
//
// Values are numbers, names of styles and ids, joined with | or +; NOT NAME after | clears bits.
// Names from #define lines arrive as numbers (see Preprocessor.h), so a defined name used as a
// resource's name makes it a numbered resource, as with the C preprocessor.
// Styles are taken as written (nothing is added to a control's style); a dialog without STYLE
// gets WS_POPUP | WS_BORDER | WS_SYSMENU, CAPTION adds WS_CAPTION and FONT adds DS_SETFONT.
#include <cctype>

#include "Lexer.h"
#include "Script.h"
#include "Symbols.h"
#include "w32/winuser.h"

namespace rc {
namespace {

using w32::res::ResKey;

// The cast keeps bytes above 0x7F from reaching toupper as negative numbers, which it does not
// accept.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

// Recursive descent with one token of lookahead: a parsing method starts at Peek(), consumes what
// it recognises and leaves pos_ on the token after it. The token list must end in an End token. It
// does not change after construction, so the references that Peek and Next return stay valid while
// parsing moves on.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Statement> Run() {
        std::vector<Statement> out;
        while (Peek().kind != TokenKind::End) out.push_back(ParseStatement());
        return out;
    }

private:
    const Token& Peek() const { return tokens_[pos_]; }
    // End is not stepped over, so Peek() stays inside the list however often this is called at the
    // end of the script.
    const Token& Next() {
        const Token& t = tokens_[pos_];
        if (t.kind != TokenKind::End) ++pos_;
        return t;
    }
    // The token is raised to capitals before comparing, so `w` must be given in capitals. A quoted
    // "END" is a String token and does not match.
    bool IsWord(const char* w) const { return Peek().kind == TokenKind::Word && Upper(Peek().text) == w; }
    bool IsPunct(char c) const { return Peek().kind == TokenKind::Punct && Peek().text[0] == c; }
    // The error names the token at pos_, so a check has to run before the token at fault is
    // consumed.
    [[noreturn]] void Fail(const std::string& what) const { throw ScriptError(Peek().file, Peek().line, what); }
    std::string Describe(const Token& t) const {
        switch (t.kind) {
            case TokenKind::End: return "end of script";
            case TokenKind::String: return "\"" + t.text + "\"";
            default: return "'" + t.text + "'";
        }
    }
    void ExpectComma() {
        if (!IsPunct(',')) Fail("expected ',' but found " + Describe(Peek()));
        Next();
    }
    std::string ExpectString(const char* what) {
        if (Peek().kind != TokenKind::String) Fail(std::string("expected ") + what + " in quotes but found " + Describe(Peek()));
        return Next().text;
    }

    // A sign or ~ applies to the next primary alone, and the recursion lets it stand before
    // parentheses: -(1 + 2) is -3, while -2 + 5 is 3. Symbol names must match in case, unlike the
    // keywords.
    int64_t Primary() {
        const Token& t = Peek();
        if (t.kind == TokenKind::Number) return Next().number;
        if (t.kind == TokenKind::Word) {
            auto v = LookupSymbol(t.text);
            if (!v) Fail("unknown name '" + t.text + "'");
            Next();
            return *v;
        }
        if (IsPunct('(')) {
            Next();
            int64_t v = Expression();
            if (!IsPunct(')')) Fail("expected ')' but found " + Describe(Peek()));
            Next();
            return v;
        }
        if (IsPunct('-')) { Next(); return -Primary(); }
        // The complement is taken in 32 bits and then widened, so the result is not negative: ~1
        // gives 4294967294, where a 64-bit complement would give -2.
        if (IsPunct('~')) { Next(); return int64_t(~uint32_t(Primary())); }
        Fail("expected a value but found " + Describe(t));
    }

    // Works strictly from left to right, since | and + have the same precedence here. 2 | 1 + 1 is
    // (2 | 1) + 1 = 4, while C would add first and get 2.
    int64_t Expression() {
        int64_t v = Primary();
        while (IsPunct('|') || IsPunct('+')) {
            bool plus = Next().text == "+";
            // NOT is an operator directly after | and nowhere else; at the start or after + it
            // goes to Primary and fails as an unknown name. It covers one primary: WS_CAPTION |
            // NOT WS_BORDER is 0xC00000 with 0x800000 cleared, leaving 0x400000.
            if (!plus && IsWord("NOT")) {
                Next();
                v &= ~Primary();
            } else {
                int64_t w = Primary();
                v = plus ? v + w : (v | w);
            }
        }
        return v;
    }

    // Keeps the first token before Expression moves on, so a range error names the line where the
    // value starts and not the token after it. Both bounds are allowed values.
    int64_t Ranged(int64_t lo, int64_t hi, const char* what) {
        const Token& first = Peek();
        int64_t v = Expression();
        if (v < lo || v > hi) throw ScriptError(first.file, first.line, std::string(what) + " out of range: " + std::to_string(v));
        return v;
    }
    // Negative numbers are let in as 32-bit patterns, so -1 becomes 0xFFFFFFFF.
    uint32_t Style() { return uint32_t(Ranged(INT32_MIN, UINT32_MAX, "style")); }
    int16_t Coordinate() { return int16_t(Ranged(-32768, 32767, "coordinate")); }

    // Takes a single token, not an expression: a number from 0 to 65535 makes an id, a word or a
    // non-empty string makes a name.
    ResKey Name() {
        const Token& t = Peek();
        if (t.kind == TokenKind::Number) {
            if (t.number < 0 || t.number > 0xFFFF) Fail("resource id out of range: " + t.text);
            return ResKey::Id(uint16_t(Next().number));
        }
        if ((t.kind == TokenKind::Word || t.kind == TokenKind::String) && !t.text.empty()) {
            // A stray BEGIN or END would otherwise become a resource's name and the error would
            // appear further on. In quotes both are accepted as names.
            if (t.kind == TokenKind::Word && (IsWord("BEGIN") || IsWord("END"))) Fail("unexpected " + Describe(t));
            return ResKey::Name(Next().text);
        }
        Fail("expected a resource name but found " + Describe(t));
    }

    // The name is consumed first and the token after it picks the form. File and line are taken
    // before that, so later errors about the resource point to the start of its statement.
    Statement ParseStatement() {
        Statement s;
        s.scriptFile = Peek().file;
        s.line = Peek().line;
        s.name = Name();
        const Token& type = Peek();
        if (IsWord("DIALOG")) {
            Next();
            s.kind = StatementKind::Dialog;
            ParseDialog(s.dialog);
        } else if (IsWord("DIALOGEX")) {
            Fail("DIALOGEX: only the standard dialog template form is supported");
        } else if (IsWord("ICON")) {
            Next();
            s.kind = StatementKind::Icon;
            s.file = ExpectString("an icon file");
        } else if (type.kind == TokenKind::Word || type.kind == TokenKind::Number) {
            auto key = type.kind == TokenKind::Word ? w32::res::ParseType(type.text) : w32::res::ParseKey(type.text);
            if (!key) Fail("bad resource type " + Describe(type));
            // Dialogs are stored as type 5, icon images as 3 and icon groups as 14, all built from
            // their own statements, so a plain file may not be stored under these types.
            if (key->isId && (key->id == 3 || key->id == 5 || key->id == 14))
                Fail(Describe(type) + " resources come from DIALOG and ICON statements");
            Next();
            s.kind = StatementKind::File;
            s.type = *key;
            s.file = ExpectString("a file name");
        } else {
            Fail("expected a resource type but found " + Describe(type));
        }
        return s;
    }

    // The lines before BEGIN may come in any order, and a repeated one replaces the earlier value.
    void ParseDialog(Dialog& d) {
        const Token& dialogStart = Peek();
        d.x = Coordinate(); ExpectComma();
        d.y = Coordinate(); ExpectComma();
        d.cx = Coordinate(); ExpectComma();
        d.cy = Coordinate();
        bool hasStyle = false, hasCaption = false;
        for (;;) {
            if (IsWord("STYLE")) { Next(); d.style = Style(); hasStyle = true; }
            else if (IsWord("EXSTYLE")) { Next(); d.exStyle = Style(); }
            else if (IsWord("CAPTION")) { Next(); d.caption = ExpectString("the caption"); hasCaption = true; }
            else if (IsWord("FONT")) {
                Next();
                d.pointSize = uint16_t(Ranged(0, 0xFFFF, "point size"));
                ExpectComma();
                d.face = ExpectString("the font's face name");
                d.hasFont = true;
            } else if (IsWord("BEGIN")) { Next(); break; }
            else Fail("expected STYLE, EXSTYLE, CAPTION, FONT or BEGIN but found " + Describe(Peek()));
        }
        // Waits until the loop is done, so the place of the STYLE line does not matter. The flag
        // decides and not the value: STYLE 0 counts as given and gets no defaults.
        if (!hasStyle) d.style |= WS_POPUP | WS_BORDER | WS_SYSMENU;
        if (hasCaption) d.style |= WS_CAPTION;
        if (d.hasFont) d.style |= DS_SETFONT;
        else if (d.style & DS_SETFONT) throw ScriptError(dialogStart.file, dialogStart.line, "DS_SETFONT without a FONT line");
        while (!IsWord("END")) {
            if (!IsWord("CONTROL")) Fail("expected CONTROL or END but found " + Describe(Peek()));
            Next();
            d.controls.push_back(ParseControl());
            // The dialog template counts its controls in 16 bits, so 65535 pass and the next one
            // fails.
            if (d.controls.size() > 0xFFFF) Fail("too many controls");
        }
        Next();
    }

    Control ParseControl() {
        Control c;
        if (Peek().kind == TokenKind::String) {
            c.text = Next().text;
        } else if (Peek().kind == TokenKind::Number) {
            c.textIsOrdinal = true;
            // The token that selects this branch is still unread, so the ordinal can be a whole
            // expression: 100 + 1 stores 101.
            c.ordinal = uint16_t(Ranged(0, 0xFFFF, "ordinal"));
        } else {
            Fail("expected the control's text but found " + Describe(Peek()));
        }
        ExpectComma();
        // Signed and unsigned spellings share the 16 bits: -1 and 65535 both give 0xFFFF.
        c.id = uint16_t(Ranged(-32768, 0xFFFF, "control id"));
        ExpectComma();
        c.className = ExpectString("the window class");
        ExpectComma();
        c.style = Style(); ExpectComma();
        c.x = Coordinate(); ExpectComma();
        c.y = Coordinate(); ExpectComma();
        c.cx = Coordinate(); ExpectComma();
        c.cy = Coordinate();
        // The comma alone tells whether an extended style follows; without it exStyle stays 0.
        if (IsPunct(',')) { Next(); c.exStyle = Style(); }
        return c;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<Statement> ParseScript(std::vector<Token> tokens) { return Parser(std::move(tokens)).Run(); }

}  // namespace rc
