// Shared pieces of the reg tool: key paths, options, value types and their text forms,
// error lines, the confirmation prompt, and reading a key's values and subkeys through the
// registry API.
#pragma once
#include <string>
#include <vector>

#include "w32/windows.h"

namespace regtool {

// The command line after the verb: positional arguments and /options (case-insensitive).
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // lower-case name, argument ("" if none)
    bool Has(const std::string& name) const;
    const std::string* Get(const std::string& name) const;
};
// Parses argv; names in `withArgument` take the next word as their argument. False on an
// unknown option or a missing argument, unless `hostPaths`: then an unknown word that starts
// with '/' is a positional argument (a host file such as /tmp/out.reg).
bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& withArgument,
               const std::vector<std::string>& flags, Args& out, bool hostPaths = false);

struct KeyPath {
    HKEY root = nullptr;
    std::string sub;      // ANSI path below the root ("" for the root itself)
    std::string display;  // full name with the long root name, ANSI ("HKEY_LOCAL_MACHINE\Software")
};
bool ParseKeyPath(const std::string& utf8, KeyPath& out);

std::string ToAnsi(const std::string& utf8);
std::string ToUtf8(const std::string& ansi);

// Compares two ANSI names as the registry does (without regard to case).
bool FoldEqual(const std::string& a, const std::string& b);

const char* TypeName(DWORD type);
bool TypeFromName(const std::string& name, DWORD& type);

struct Value {
    std::string name;  // ANSI; empty for the default value
    DWORD type = REG_NONE;
    std::string data;
};
LSTATUS ReadValues(HKEY key, std::vector<Value>& out);
LSTATUS ReadSubkeys(HKEY key, std::vector<std::string>& out);  // ANSI names, in the key's order
LSTATUS ReadValue(HKEY key, const std::string& name, Value& out);

// Visits `top` (opened by the caller, who closes it) and every key below it, each key before its
// subkeys and the subkeys in the key's order, as a loop over a list of levels rather than by
// recursion, so that a chain of keys however deep needs no more stack. `path` holds the key's
// full name while visit(key, path, leaf) runs (it starts as `top`'s), its own name starting at
// `leaf` (0 for `top`), so that what was looked at in the names above need not be looked at
// again; a status other than 0 from visit or from the registry ends the walk with that status.
// A level's handle is closed as soon as its last subkey is opened, so a chain holds one or two
// handles at a time.
template <typename Visit>
LSTATUS WalkTree(HKEY top, std::string& path, Visit visit);

// "ERROR: ..." on standard error for a registry status; returns the exit code 1.
int ReportError(LSTATUS status);
int ReportSyntax(const char* verb);
int ReportMessage(const std::string& line);
void ReportSuccess();

// Asks on the terminal; without one, never waits for an answer: refuses with a clear error
// unless /f was given. Returns true to go on.
bool Confirm(const std::string& question, bool force);

template <typename Visit>
LSTATUS WalkTree(HKEY top, std::string& path, Visit visit) {
    struct Level {
        HKEY key;
        bool owned;          // opened by the walk (top is the caller's)
        size_t pathLength;   // the length of this key's full name
        std::vector<std::string> subkeys;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto enter = [&](HKEY key, bool owned, size_t leaf) -> LSTATUS {
        LSTATUS r = visit(key, static_cast<const std::string&>(path), leaf);
        std::vector<std::string> subkeys;
        if (!r) r = ReadSubkeys(key, subkeys);
        if (!r && !subkeys.empty()) levels.push_back(Level{key, owned, path.size(), std::move(subkeys)});
        else if (owned) RegCloseKey(key);
        return r;
    };
    LSTATUS r = enter(top, false, 0);
    while (!r && !levels.empty()) {
        Level& level = levels.back();
        const HKEY parent = level.key;
        const bool parentOwned = level.owned;
        path.resize(level.pathLength);
        path += '\\';
        const size_t leaf = path.size();
        path += level.subkeys[level.next];
        HKEY child;
        r = RegOpenKeyExA(parent, level.subkeys[level.next].c_str(), 0, KEY_READ, &child);
        if (++level.next == level.subkeys.size()) {
            levels.pop_back();
            if (parentOwned) RegCloseKey(parent);
        }
        if (!r) r = enter(child, true, leaf);
    }
    for (const Level& level : levels)
        if (level.owned) RegCloseKey(level.key);
    return r;
}

}  // namespace regtool
