// reg export KEY FILE [/y]: writes the key and everything below it as a REGEDIT4 file: the
// header line, a blank line, then for each key "[full name]", its values and a blank line.
// Strings are "quoted" with \ and " escaped (never the second byte of a double-byte character),
// DWORDs dword:xxxxxxxx, anything else (strings that are not text of the code page included)
// hex(type): bytes, so that every value comes back byte for byte. Names the format cannot carry
// are refused. The file is written under a temporary name as the keys are read, and renamed
// into place once complete.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common.h"
#include "verbs.h"
#include "rtl/little_endian.h"

namespace regtool {
namespace {

const char kEol[] = "\r\n";

// Calls f(offset, length) for each character of an ANSI string: a double-byte character of the
// machine's code page is one character, whose second byte is never taken for '\\', '"' or ']'.
template <typename F>
void ForEachChar(const std::string& s, F f) {
    for (size_t i = 0; i < s.size();) {
        size_t n = IsDBCSLeadByte(BYTE(s[i])) && i + 1 < s.size() ? 2 : 1;
        f(i, n);
        i += n;
    }
}

std::string Quote(const std::string& s) {
    std::string out = "\"";
    ForEachChar(s, [&](size_t i, size_t n) {
        if (n == 1 && (s[i] == '\\' || s[i] == '"')) out.push_back('\\');
        out.append(s, i, n);
    });
    return out + "\"";
}

// Whether bytes are text of the machine's code page. Those that are not (a lead byte with no
// second byte, a byte the code page does not map) would be read as other characters, and a lead
// byte just before the closing quote would take the quote into its character.
bool DecodesInCodePage(const std::string& text) {
    return text.empty() ||
           MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0) > 0;
}

// A REG_SZ that reads back as the same bytes from its quoted form: one terminating NUL, no
// other NUL, no line break that would split the line, and text of the machine's code page.
bool PlainString(const Value& v) {
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != '\0') return false;
    if (v.data.find_first_of(std::string("\0\r\n", 3)) != v.data.size() - 1) return false;
    return DecodesInCodePage(v.data.substr(0, v.data.size() - 1));
}

std::string ValueLine(const Value& v) {
    std::string line = (v.name.empty() ? std::string("@") : Quote(v.name)) + "=";
    if (PlainString(v)) return line + Quote(v.data.substr(0, v.data.size() - 1)) + kEol;
    char buf[16];
    if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(le::Get32(v.data.data())));
        return line + buf + kEol;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
        line += buf;
    }
    // Long data continue on the next line after a backslash, as regedit wraps them.
    std::string out;
    for (size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x%s", (unsigned char)v.data[i], i + 1 < v.data.size() ? "," : "");
        if (line.size() + std::string(buf).size() > 79 && i + 1 < v.data.size()) {
            out += line + "\\" + kEol;
            line = "  ";
        }
        line += buf;
    }
    return out + line + kEol;
}

// A REGEDIT4 file has no escape for a line break, and a key line ends at its closing bracket:
// a key name holding ']', CR or LF, or a value name holding CR or LF, would read back as other
// keys and values. Such names are refused, with the name shown in one line.
std::string Shown(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '\r' ? "<CR>" : c == '\n' ? "<LF>" : std::string(1, c);
    return out;
}

bool Holds(const std::string& name, const char* characters) {
    bool found = false;
    ForEachChar(name, [&](size_t i, size_t n) { found = found || (n == 1 && name[i] != '\0' && std::strchr(characters, name[i])); });
    return found;
}
bool CarriedInKeyLine(const std::string& name) { return !Holds(name, "]\r\n"); }
bool CarriedInValueLine(const std::string& name) { return !Holds(name, "\r\n"); }

// ERROR_INVALID_NAME, with the line to show in `refused`, for a name the format cannot carry.
// The names above the key's own (from `leaf` on) were looked at with the keys above.
LSTATUS WriteKey(HKEY key, const std::string& display, size_t leaf, std::string& out, std::string& refused) {
    if (!CarriedInKeyLine(display.substr(leaf))) {
        refused = "ERROR: The key " + Shown(display) + " cannot be exported: a REGEDIT4 file cannot hold ']', "
                  "a carriage return or a line feed in a key name.";
        return ERROR_INVALID_NAME;
    }
    std::vector<Value> values;
    if (LSTATUS r = ReadValues(key, values)) return r;
    out += "[" + display + "]" + kEol;
    for (const auto& v : values) {
        if (!CarriedInValueLine(v.name)) {
            refused = "ERROR: The value " + Shown(v.name) + " of " + Shown(display) +
                      " cannot be exported: a REGEDIT4 file cannot hold a carriage return or a line feed in a value name.";
            return ERROR_INVALID_NAME;
        }
        out += ValueLine(v);
    }
    out += kEol;
    return ERROR_SUCCESS;
}

mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

int Export(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, 2, {}, {"y"}, a, true) || a.positional.size() != 2) return ReportSyntax("EXPORT");
    KeyPath path;
    if (!ParseKeyPath(a.positional[0], path)) return ReportMessage("ERROR: Invalid key name.\nType \"REG EXPORT /?\" for usage.");
    const std::string& file = a.positional[1];
    HKEY key;
    if (LSTATUS r = RegOpenKeyExA(path.root, path.sub.c_str(), 0, KEY_READ, &key)) return ReportError(r);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && !Confirm("File " + file + " already exists. Overwrite", a.Has("y"))) {
        RegCloseKey(key);
        return 1;
    }
    // A new file of a name of its own (never one that stands there already, which in a shared
    // folder could be another user's link to a file of ours), written as the keys are read and
    // renamed over the target once complete; removed when the export fails or is refused.
    std::vector<char> temp(file.begin(), file.end());
    for (char c : std::string(".reg-XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    int fd = ::mkstemp(temp.data());
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    bool written = f != nullptr;
    std::string text = std::string("REGEDIT4") + kEol + kEol;
    auto flush = [&] {
        written = written && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        text.clear();
    };
    std::string refused;
    std::string display = path.display;
    LSTATUS r = !f ? ERROR_SUCCESS : WalkTree(key, display, [&](HKEY k, const std::string& name, size_t leaf) {
        LSTATUS status = WriteKey(k, name, leaf, text, refused);
        if (text.size() >= (1u << 20)) flush();
        return status;
    });
    RegCloseKey(key);
    if (f) {
        flush();
        written = (std::fclose(f) == 0) && written;
    }
    bool ok = written && refused.empty() && !r;
    if (ok) ok = written = ::chmod(temp.data(), 0666 & ~CurrentUmask()) == 0;
    if (ok) ok = written = std::rename(temp.data(), file.c_str()) == 0;
    if (!ok && fd >= 0) std::remove(temp.data());
    if (!refused.empty()) return ReportMessage(refused);
    if (r) return ReportError(r);
    if (!written) return ReportMessage("ERROR: Cannot write the file " + file + ".");
    ReportSuccess();
    return 0;
}

}  // namespace regtool
