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

// "ERROR: ..." on standard error for a registry status; returns the exit code 1.
int ReportError(LSTATUS status);
int ReportSyntax(const char* verb);
int ReportMessage(const std::string& line);
void ReportSuccess();

// Asks on the terminal; without one, never waits for an answer: refuses with a clear error
// unless /f was given. Returns true to go on.
bool Confirm(const std::string& question, bool force);

}  // namespace regtool
