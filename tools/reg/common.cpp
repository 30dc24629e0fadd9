// Shared pieces of the reg tool.
#include "common.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "host/codepage.h"
#include "host/paths.h"

namespace regtool {

bool Args::Has(const std::string& name) const { return Get(name) != nullptr; }

// The result points into `options` and is valid until that list changes. An option without an
// argument yields an empty string, not null, which is what Has relies on. Names are stored in
// lower case without their slash, so ask for them that way.
const std::string* Args::Get(const std::string& name) const {
    for (const auto& o : options)
        if (o.first == name) return &o.second;
    return nullptr;
}

static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// Splits the arguments from index `first` on into positionals and options. Returns false for an
// unknown option, a repeated one or a missing argument; `out` may then be partly filled.
bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& withArgument,
               const std::vector<std::string>& flags, Args& out, bool hostPaths) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // Options are recognised only after the first positional, so the first argument is taken
        // as it stands even if it begins with a slash. A lone "/" or "-" is a positional too.
        if (a.size() >= 2 && (a[0] == '/' || a[0] == '-') && out.positional.size() >= 1) {
            std::string name = Lower(a.substr(1));
            bool takesArg = false, known = false;
            for (const auto& w : withArgument)
                if (w == name) known = takesArg = true;
            for (const auto& f : flags)
                if (f == name) known = true;
            // With hostPaths, a slash word that is no known option is taken as a file path, such
            // as /home/x.reg. Known names still win, and an unknown word with a dash is still an
            // error.
            if (!known && hostPaths && a[0] == '/') {
                out.positional.push_back(a);
                continue;
            }
            if (!known || out.Has(name)) return false;
            std::string arg;
            if (takesArg) {
                if (i + 1 >= argc) return false;
                // Taken without looking at it, so data may begin with a dash or slash: /d -5 gives
                // "-5".
                arg = argv[++i];
            }
            out.options.emplace_back(name, arg);
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

// The root may be short or long and in any case; `display` gets the long form. "hklm\Software\"
// gives the sub key "Software" and the display name "HKEY_LOCAL_MACHINE\Software". A root alone
// succeeds with an empty `sub`, which callers must refuse if they need a key below it. An unknown
// root returns false and leaves `out` untouched.
bool ParseKeyPath(const std::string& utf8, KeyPath& out) {
    std::string path = utf8;
    size_t slash = path.find('\\');
    // Without a backslash `slash` is npos, and substr then takes the whole text as the root.
    std::string root = Lower(path.substr(0, slash));
    std::string sub = slash == std::string::npos ? "" : path.substr(slash + 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    std::string longName;
    if (root == "hklm" || root == "hkey_local_machine") {
        out.root = HKEY_LOCAL_MACHINE;
        longName = "HKEY_LOCAL_MACHINE";
    } else if (root == "hkcu" || root == "hkey_current_user") {
        out.root = HKEY_CURRENT_USER;
        longName = "HKEY_CURRENT_USER";
    } else if (root == "hkcr" || root == "hkey_classes_root") {
        out.root = HKEY_CLASSES_ROOT;
        longName = "HKEY_CLASSES_ROOT";
    } else {
        return false;
    }
    // Both `sub` and `display` are in the ANSI code page, as the registry's A functions expect;
    // convert with ToUtf8 where UTF-8 is needed.
    out.sub = ToAnsi(sub);
    out.display = longName + (out.sub.empty() ? "" : "\\" + out.sub);
    return true;
}

std::string ToAnsi(const std::string& utf8) { return w32::Utf8ToAnsi(utf8); }
std::string ToUtf8(const std::string& ansi) { return w32::AnsiToUtf8(ansi); }

// Takes two names in the ANSI code page and converts both to UTF-8 before folding, so the
// comparison is not made on the raw bytes.
bool FoldEqual(const std::string& a, const std::string& b) {
    return w32::FoldName(ToUtf8(a)) == w32::FoldName(ToUtf8(b));
}

namespace {
// Serves both directions, TypeName and TypeFromName. The names must be in capitals, because the
// input is raised to capitals before it is compared.
const struct {
    DWORD type;
    const char* name;
} kTypes[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},         {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"},   {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_MULTI_SZ, "REG_MULTI_SZ"}, {REG_QWORD, "REG_QWORD"},
};
}  // namespace

// The fallback text is not in the table, so TypeFromName does not turn it back into a type.
const char* TypeName(DWORD type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.name;
    return "REG_UNKNOWN";
}

// Accepts any case. `type` is left alone when the name is not found.
bool TypeFromName(const std::string& name, DWORD& type) {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper((unsigned char)c));
    // The two names stand for the same type number, so the table needs one entry and TypeName has
    // one answer.
    if (upper == "REG_DWORD_LITTLE_ENDIAN") upper = "REG_DWORD";
    for (const auto& t : kTypes)
        if (upper == t.name) {
            type = t.type;
            return true;
        }
    return false;
}

// Replaces `out` with all values of the key. On an error, the values read before it remain in
// `out`.
LSTATUS ReadValues(HKEY key, std::vector<Value>& out) {
    out.clear();
    // Value names are limited to 16383 characters, which leaves room for the NUL.
    std::vector<char> name(16384);
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;; ++i) {
        Value v;
        // Both lengths are in and out: buffer sizes going in, actual lengths coming back. They
        // have to be set again for each value, or a short one would shrink the buffer for the
        // next.
        DWORD nameLen = DWORD(name.size()), dataLen = DWORD(data.size());
        LSTATUS r = RegEnumValueA(key, i, name.data(), &nameLen, nullptr, &v.type, data.data(), &dataLen);
        // Retries once with the size the call asked for, and the larger buffer stays for later
        // values. If the data would have fitted, growing it cannot help, and the status is
        // returned as an error.
        if (r == ERROR_MORE_DATA && dataLen > data.size()) {
            data.resize(dataLen);
            nameLen = DWORD(name.size());
            r = RegEnumValueA(key, i, name.data(), &nameLen, nullptr, &v.type, data.data(), &dataLen);
        }
        if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        // The returned name length leaves out the terminating NUL.
        v.name.assign(name.data(), nameLen);
        v.data.assign(reinterpret_cast<const char*>(data.data()), dataLen);
        out.push_back(std::move(v));
    }
}

LSTATUS ReadSubkeys(HKEY key, std::vector<std::string>& out) {
    out.clear();
    char name[1024];
    for (DWORD i = 0;; ++i) {
        // Reset for each subkey, since the call overwrites it with the length of the name found.
        DWORD len = sizeof name;
        LSTATUS r = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        out.emplace_back(name, len);
    }
}

// Asks for the size first and then reads. If the first call fails, as for a missing value, the
// loop is skipped and the status returned. Name and data are set only on success.
LSTATUS ReadValue(HKEY key, const std::string& name, Value& out) {
    DWORD size = 0;
    LSTATUS r = RegQueryValueExA(key, name.c_str(), nullptr, &out.type, nullptr, &size);
    while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
        // At least one byte, because an empty vector may give a null pointer, and the call would
        // take that as another question for the size.
        std::vector<BYTE> buf(size ? size : 1);
        DWORD got = size;
        r = RegQueryValueExA(key, name.c_str(), nullptr, &out.type, buf.data(), &got);
        if (r == ERROR_SUCCESS) {
            out.name = name;
            out.data.assign(reinterpret_cast<const char*>(buf.data()), got);
            return r;
        }
        size = got;  // the value grew in between: try again with the new size
    }
    return r;
}

// Always returns 1, so a verb can print its error and return the exit status in one statement.
int ReportMessage(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

// Expects a failure status: success has no case and would be reported as a failed operation. Codes
// without wording of their own appear by number.
int ReportError(LSTATUS status) {
    switch (status) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_KEY_DELETED:
            return ReportMessage("ERROR: The system was unable to find the specified registry key or value.");
        case ERROR_ACCESS_DENIED: return ReportMessage("ERROR: Access is denied.");
        case ERROR_BUSY:
            return ReportMessage("ERROR: The registry store of the machine is in use by another program (error " +
                                 std::to_string(status) + ").");
        case ERROR_REGISTRY_CORRUPT:
            return ReportMessage("ERROR: The registry store of the machine is damaged (error " + std::to_string(status) + ").");
        case ERROR_CANTOPEN:
        case ERROR_REGISTRY_IO_FAILED:
            return ReportMessage("ERROR: The registry store of the machine cannot be read or written (error " +
                                 std::to_string(status) + ").");
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NO_UNICODE_TRANSLATION: return ReportMessage("ERROR: Invalid key name.");
        default: return ReportMessage("ERROR: The registry operation failed (error " + std::to_string(status) + ").");
    }
}

int ReportSyntax(const char* verb) {
    return ReportMessage(std::string("ERROR: Invalid syntax.\nType \"REG ") + verb + " /?\" for usage.");
}

void ReportSuccess() { std::printf("The operation completed successfully.\n"); }

// True means go ahead. With `force` nothing is asked; without a terminal the answer is no, so a
// script cannot hang on the question. Other answers than y, yes, n or no, in any case, bring the
// question again.
bool Confirm(const std::string& question, bool force) {
    if (force) return true;
    if (!::isatty(STDIN_FILENO)) {
        ReportMessage("ERROR: The question \"" + question + " (Yes/No)?\" cannot be asked: standard input is not a terminal. Nothing was changed; add /f to go on without asking.");
        return false;
    }
    while (true) {
        std::printf("%s (Yes/No)? ", question.c_str());
        // The prompt has no newline, so it might otherwise stay in the buffer while the program
        // waits for the answer.
        std::fflush(stdout);
        std::string answer;
        // End of input counts as no; without this the loop would ask forever.
        if (!std::getline(std::cin, answer)) return false;
        answer = Lower(answer);
        if (answer == "y" || answer == "yes") return true;
        if (answer == "n" || answer == "no") {
            std::printf("The operation was canceled by the user.\n");
            return false;
        }
    }
}

}  // namespace regtool
