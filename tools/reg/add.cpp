// reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]: creates the key (and
// every missing key on its path) and sets one value. Strings are stored in the machine's code
// page with their terminating NUL; an existing value is replaced only after a yes or with /f.
#include <cerrno>
#include <cstdlib>

#include "common.h"
#include "verbs.h"

namespace regtool {
namespace {

// The whole text has to be a number no greater than `max`. The base is given explicitly, so 010 is
// ten and not octal, and 0x1F is 31. A bare "0x" is too short to count as hex; it is read as
// decimal, stops at the x and fails.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& out) {
    // strtoull itself accepts a leading minus and wraps the value, turning -1 into the largest
    // number.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    out = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0' && out <= max;
}

// Two digits make one byte, the high half first: "1f" gives 0x1F. An odd length fails, and empty
// text succeeds with no bytes. On failure `out` may already hold the bytes before the bad pair.
bool ParseHex(const std::string& text, std::string& out) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = std::isxdigit((unsigned char)text[i]) ? std::stoi(text.substr(i, 1), nullptr, 16) : -1;
        int lo = std::isxdigit((unsigned char)text[i + 1]) ? std::stoi(text.substr(i + 1, 1), nullptr, 16) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(char(hi << 4 | lo));
    }
    return true;
}

// The bytes to store for DATA given as text; false with a message line when DATA does not fit the type.
bool EncodeData(DWORD type, const std::string& text, const std::string& separator, std::string& out, std::string& error) {
    unsigned long long n = 0;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            out = ToAnsi(text);
            out.push_back('\0');
            return true;
        case REG_MULTI_SZ: {
            // With an empty separator, find would return the current position and the data would
            // be blamed for an empty string, so this case gets its own message.
            if (separator.empty()) {
                error = "ERROR: The separator given with /s must not be empty.";
                return false;
            }
            size_t i = 0;
            while (i < text.size()) {
                size_t at = text.find(separator, i);
                if (at == std::string::npos) at = text.size();
                // An empty string marks the end of the list in this format, so one in the middle
                // would cut off what follows.
                if (at == i) {
                    error = "ERROR: REG_MULTI_SZ data must not contain an empty string.";
                    return false;
                }
                out += ToAnsi(text.substr(i, at - i));
                out.push_back('\0');
                // For a\0b with the separator \0 (two characters), the first round stores "a" and
                // moves i to 3, the second stores "b" and ends the loop. With the closing NUL the
                // bytes are a, NUL, b, NUL, NUL. A single separator at the end is accepted and
                // adds nothing.
                i = at + separator.size();
            }
            out.push_back('\0');
            return true;
        }
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN:
            // Missing data counts as 0.
            if (!ParseNumber(text.empty() ? "0" : text, 0xFFFFFFFFull, n)) {
                error = "ERROR: The data for " + std::string(TypeName(type)) + " must be a number from 0 to 4294967295.";
                return false;
            }
            // 258 is stored as 02 01 00 00 for REG_DWORD and as 00 00 01 02 for the big-endian
            // type.
            for (int i = 0; i < 4; ++i) out.push_back(char(type == REG_DWORD ? n >> (8 * i) : n >> (8 * (3 - i))));
            return true;
        case REG_QWORD:
            if (!ParseNumber(text.empty() ? "0" : text, ~0ull, n)) {
                error = "ERROR: The data for REG_QWORD must be a number from 0 to 18446744073709551615.";
                return false;
            }
            for (int i = 0; i < 8; ++i) out.push_back(char(n >> (8 * i)));
            return true;
        // REG_NONE and REG_BINARY arrive here, the two types in the tool's table without a case of
        // their own.
        default:
            if (!ParseHex(text, out)) {
                error = "ERROR: The data for " + std::string(TypeName(type)) + " must be pairs of hexadecimal digits.";
                return false;
            }
            return true;
    }
}

}  // namespace

// All arguments are checked and the data is encoded before the registry is touched, so a bad type
// or number leaves no new key behind. Returns 0 when done and 1 on an error or a refused
// overwrite.
int Add(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, 2, {"v", "t", "d", "s"}, {"ve", "f"}, a) || a.positional.size() != 1 ||
        (a.Has("v") && a.Has("ve")))
        return ReportSyntax("ADD");
    KeyPath path;
    if (!ParseKeyPath(a.positional[0], path) || path.sub.empty())
        return ReportMessage("ERROR: Invalid key name.\nType \"REG ADD /?\" for usage.");
    // Without any of these options the key alone is created. /s by itself does not ask for a
    // value.
    bool setValue = a.Has("v") || a.Has("ve") || a.Has("d") || a.Has("t");
    DWORD type = REG_SZ;
    if (a.Has("t") && !TypeFromName(*a.Get("t"), type)) return ReportMessage("ERROR: Invalid type " + *a.Get("t") + ".");
    std::string data, error;
    if (setValue && !EncodeData(type, a.Has("d") ? *a.Get("d") : "", a.Has("s") ? *a.Get("s") : "\\0", data, error))
        return ReportMessage(error);

    HKEY key;
    // Query access is needed besides set access because the code below first looks whether the
    // value exists.
    REGSAM access = setValue ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_READ;
    LSTATUS r = RegCreateKeyExA(path.root, path.sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    if (r) return ReportError(r);
    int status = 0;
    if (setValue) {
        // An empty name addresses the key's default value, so /ve, a missing /v and /v "" all lead
        // there.
        std::string name = a.Has("v") ? ToAnsi(*a.Get("v")) : "";
        r = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
        std::string shown = name.empty() ? "(Default)" : ToUtf8(name);
        // A refusal sets the status but does not return, so the key is still closed below.
        if (r == ERROR_SUCCESS && !Confirm("Value " + shown + " exists, overwrite", a.Has("f"))) status = 1;
        if (!status) {
            r = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
            if (r) status = ReportError(r);
        }
    }
    RegCloseKey(key);
    if (!status) ReportSuccess();
    return status;
}

}  // namespace regtool
