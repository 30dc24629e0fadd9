// reg query KEY [/v NAME | /ve] [/s]: lists a key's values and subkeys in reg.exe's layout:
// a blank line, the full key name, then "    NAME    TYPE    DATA" for each value; then a
// blank line and the full names of the subkeys (with /s: every key below, each as a block).
#include <cstdio>
#include <cstring>

#include "common.h"
#include "verbs.h"
#include "rtl/little_endian.h"

namespace regtool {
namespace {

// Two upper-case digits for each byte with nothing between them, so the bytes 01 AB give "01AB".
// The loop variable is unsigned so that a byte of 0x80 or more cannot become a negative index into
// `digits`.
std::string Hex(const std::string& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : data) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

std::string FormatData(DWORD type, const std::string& data) {
    char buf[32];
    switch (type) {
        case REG_SZ:
        // The text ends at the first NUL. Data without one is shown whole, since find then returns
        // npos and substr takes everything.
        case REG_EXPAND_SZ: return ToUtf8(data.substr(0, data.find('\0')));
        case REG_MULTI_SZ: {
            // The strings, separated by a literal \0, as reg.exe shows them.
            std::string out;
            size_t i = 0;
            // An empty string ends the list. For "a\0b\0\0", i goes 0, 2, 4, where data[4] is NUL,
            // and the result is a\0b with the separator spelled out.
            while (i < data.size() && data[i] != '\0') {
                size_t end = data.find('\0', i);
                // A last string without its NUL runs to the end of the data; i then becomes size +
                // 1 and the loop stops.
                if (end == std::string::npos) end = data.size();
                if (!out.empty()) out += "\\0";
                out += ToUtf8(data.substr(i, end - i));
                i = end + 1;
            }
            return out;
        }
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN:
            // Get32 reads four bytes, so data of another length is shown as hex digits instead.
            if (data.size() == 4) {
                uint32_t v = le::Get32(data.data());
                // The bytes 00 00 01 02 load as 0x02010000 and are swapped to 0x102.
                if (type == REG_DWORD_BIG_ENDIAN) v = __builtin_bswap32(v);
                std::snprintf(buf, sizeof buf, "0x%x", v);
                return buf;
            }
            return Hex(data);
        case REG_QWORD:
            if (data.size() == 8) {
                std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)le::Get64(data.data()));
                return buf;
            }
            return Hex(data);
        default: return Hex(data);
    }
}

void PrintValue(const Value& v) {
    std::string name = v.name.empty() ? "(Default)" : ToUtf8(v.name);
    std::printf("    %s    %s    %s\n", name.c_str(), TypeName(v.type), FormatData(v.type, v.data).c_str());
}

// Every key's block for /s; counts the values printed (for /v and /ve: the matches).
LSTATUS PrintTree(HKEY top, const std::string& display, const std::string* only, int& matches) {
    // WalkTree rewrites the path in place as it moves from key to key, so it gets a copy of the
    // caller's name.
    std::string path = display;
    return WalkTree(top, path, [&](HKEY key, const std::string& name, size_t) -> LSTATUS {
        std::vector<Value> values;
        if (LSTATUS r = ReadValues(key, values)) return r;
        bool header = false;
        for (const auto& v : values) {
            // A null `only` lets every value through.
            if (only && !FoldEqual(v.name, *only)) continue;
            // The key's name waits for the first value that passes the filter, so a filtered
            // search prints nothing for keys without a match.
            if (!header) std::printf("\n%s\n", ToUtf8(name).c_str());
            header = true;
            PrintValue(v);
            ++matches;
        }
        // Without a filter, a key that has no values still gets its name line.
        if (!only && !header) std::printf("\n%s\n", ToUtf8(name).c_str());
        return ERROR_SUCCESS;
    });
}

}  // namespace

// Once the key is open, each branch records its result in `status` instead of returning, so that
// control reaches the RegCloseKey at the end.
int Query(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, 2, {"v"}, {"ve", "s"}, a) || a.positional.size() != 1 || (a.Has("v") && a.Has("ve")))
        return ReportSyntax("QUERY");
    KeyPath path;
    if (!ParseKeyPath(a.positional[0], path)) return ReportMessage("ERROR: Invalid key name.\nType \"REG QUERY /?\" for usage.");
    HKEY key;
    if (LSTATUS r = RegOpenKeyExA(path.root, path.sub.c_str(), 0, KEY_READ, &key)) return ReportError(r);
    std::string valueName = a.Has("v") ? ToAnsi(*a.Get("v")) : "";
    // `valueName` is the same for /ve as for no option at all, so this flag tells the two apart.
    bool oneValue = a.Has("v") || a.Has("ve");
    int status = 0;
    if (a.Has("s")) {
        int matches = 0;
        LSTATUS r = PrintTree(key, path.display, oneValue ? &valueName : nullptr, matches);
        if (r) status = ReportError(r);
        else if (oneValue) {
            // A search without a match fails with exit code 1, although the walk itself succeeded.
            if (matches == 0) status = ReportError(ERROR_FILE_NOT_FOUND);
            else std::printf("End of search: %d match(es) found.\n", matches);
        } else {
            std::printf("\n");
        }
    } else if (oneValue) {
        Value v;
        LSTATUS r = ReadValue(key, valueName, v);
        if (r == ERROR_SUCCESS) {
            // Shown with the name's stored spelling, not the one typed.
            std::vector<Value> all;
            // If this second read fails, the value is still printed, with v.name as ReadValue left
            // it.
            if (ReadValues(key, all) == ERROR_SUCCESS)
                for (const auto& stored : all)
                    if (FoldEqual(stored.name, valueName)) v.name = stored.name;
        }
        // With /ve, a default value that was never set is a normal answer and `status` stays 0; a
        // missing /v name is reported as an error.
        if (r == ERROR_FILE_NOT_FOUND && a.Has("ve")) {
            std::printf("\n%s\n    (Default)    REG_SZ    (value not set)\n\n", ToUtf8(path.display).c_str());
        } else if (r) {
            status = ReportError(r);
        } else {
            std::printf("\n%s\n", ToUtf8(path.display).c_str());
            PrintValue(v);
            std::printf("\n");
        }
    } else {
        std::vector<Value> values;
        std::vector<std::string> subkeys;
        // Both lists are read before anything is printed, so a failure here leaves no partial
        // listing.
        LSTATUS r = ReadValues(key, values);
        if (!r) r = ReadSubkeys(key, subkeys);
        if (r) {
            status = ReportError(r);
        } else {
            std::printf("\n%s\n", ToUtf8(path.display).c_str());
            for (const auto& v : values) PrintValue(v);
            std::printf("\n");
            for (const auto& s : subkeys) std::printf("%s\n", ToUtf8(path.display + "\\" + s).c_str());
        }
    }
    RegCloseKey(key);
    return status;
}

}  // namespace regtool
