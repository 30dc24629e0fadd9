// Path mapping between the machine's Windows view and the host file system: the rules of a
// Windows path, applied to its text; the folders it reaches are found and kept open by
// open_folders.
#include "paths.h"

#include <unistd.h>

#include <cctype>
#include <mutex>
#include <vector>

#include "codepage.h"
#include "machine.h"
#include "unnamed_temporaries.h"
#include "w32/winerror.h"

namespace w32 {
namespace {

struct CurrentDir {
    bool known = false;
    char letter = 0;
    std::string hostRoot;                 // host folder of that drive
    std::vector<std::string> components;  // UTF-8, below the drive root
};

// Where the machine's current directory is.
struct PathState {
    std::mutex lock;
    CurrentDir cwd;
};

PathState& State() { return Machine::Get().Context().Slot<PathState>(); }

char16_t FoldChar(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    if (c == 0x178) return 0xFF;  // Y with diaeresis pairs with its Latin-1 small letter
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no simple pair
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A pairs
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? char16_t(c + 1) : c;
        return (c & 1) ? c : char16_t(c + 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return char16_t(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F) return char16_t(c + 32);                 // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A) return char16_t(c + 32);  // full-width Latin
    return c;
}

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool ValidComponent(const std::string& c) {
    for (unsigned char ch : c) {
        if (ch < 0x20) return false;
        switch (ch) {
            case '<': case '>': case ':': case '"': case '|': case '?': case '*': return false;
            default: break;
        }
    }
    return true;
}

void EnsureCurrentDir(CurrentDir& cwdState) {
    if (cwdState.known) return;
    const Machine& m = Machine::Get();
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    const Drive* best = nullptr;
    for (const auto& d : m.Drives()) {
        if (cwd == d.hostRoot || cwd.rfind(d.hostRoot + "/", 0) == 0) {
            if (!best || d.hostRoot.size() > best->hostRoot.size()) best = &d;
        }
    }
    if (best) {
        cwdState.letter = best->letter;
        cwdState.hostRoot = best->hostRoot;
        std::string rest = cwd.substr(best->hostRoot.size());
        size_t i = 0;
        while (i < rest.size()) {
            size_t j = rest.find('/', i);
            if (j == std::string::npos) j = rest.size();
            if (j > i) cwdState.components.push_back(rest.substr(i, j - i));
            i = j + 1;
        }
    } else {
        // Started outside the machine's drives: the current directory becomes a drive of its
        // own (the last free letter), so relative paths land in it and cannot climb out of it.
        char letter = 'Z';
        while (letter > 'D' && m.FindDrive(letter)) --letter;
        cwdState.letter = letter;
        cwdState.hostRoot = cwd == "/" ? "" : cwd;
    }
    cwdState.known = true;
}

std::string DriveHost(const CurrentDir& cwd, char letter) {
    letter = char(std::toupper((unsigned char)letter));
    if (const Drive* d = Machine::Get().FindDrive(letter)) return d->hostRoot;
    if (letter == cwd.letter) return cwd.hostRoot;
    return std::string();
}

// The current directory, looked up on first use and fixed from then on.
const CurrentDir& CurrentDirectory() {
    PathState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    EnsureCurrentDir(state.cwd);
    return state.cwd;
}

}  // namespace

std::string FoldName(std::string_view utf8) {
    if (IsAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        return out;
    }
    std::u16string w = Utf8ToUtf16(utf8);
    for (char16_t& c : w) c = FoldChar(c);
    return Utf16ToUtf8(w);
}

ResolvedPath ResolvePath(std::string_view ansi, PathUse use, bool keepUnnamed) {
    ResolvedPath r;
    std::string utf8;
    if (ansi.empty()) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    // Convert before splitting, so that a double-byte character whose trail byte is 0x5C is
    // never mistaken for a backslash.
    if (!AnsiToUtf8Strict(ansi, utf8)) {
        r.error = ERROR_INVALID_NAME;
        return r;
    }
    char letter = 0;
    std::vector<std::string> parts;
    size_t i = 0;
    const CurrentDir& cwd = CurrentDirectory();
    if (utf8.size() >= 2 && IsSeparator(utf8[0]) && IsSeparator(utf8[1])) {
        r.error = ERROR_BAD_NETPATH;  // UNC paths: the machine has no network
        return r;
    }
    if (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha((unsigned char)utf8[0])) {
        letter = char(std::toupper((unsigned char)utf8[0]));
        i = 2;
        if (i < utf8.size() && IsSeparator(utf8[i])) {
            // absolute on that drive
        } else if (letter == cwd.letter) {
            parts = cwd.components;  // drive-relative: from the current directory
        }
    } else if (IsSeparator(utf8[0])) {
        letter = cwd.letter;
    } else {
        letter = cwd.letter;
        parts = cwd.components;
    }
    std::string root = DriveHost(cwd, letter);
    if (root.empty() && !(letter == cwd.letter)) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    while (i < utf8.size()) {
        size_t j = i;
        while (j < utf8.size() && !IsSeparator(utf8[j])) ++j;
        std::string c = utf8.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();  // never above the drive's root
            continue;
        }
        // Windows drops trailing dots and spaces from a name.
        while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
        if (c.empty() || !ValidComponent(c)) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
        parts.push_back(c);
    }
    // A single name over 255 characters is what Windows rejects as too long.
    for (const auto& c : parts)
        if (c.size() > 255 && (c.size() > 255 * 3 || Utf8ToUtf16(c).size() > 255)) {
            r.error = ERROR_FILENAME_EXCED_RANGE;
            return r;
        }
    if (parts.empty()) {
        r.host = root.empty() ? "/" : root;
        r.isRoot = r.exists = r.isDirectory = true;
        return r;
    }
    // The folder that holds the leaf, kept open from earlier calls, then the leaf inside it.
    DWORD error = ERROR_SUCCESS;
    r.folder = FindFolder(letter, root, parts, parts.size() - 1, use, error);
    if (!r.folder) {
        r.error = error;
        return r;
    }
    r.parentHost = r.folder->host;
    FolderEntry entry = FindEntry(r.folder, parts.back(), use);
    r.exists = entry.exists;
    r.isDirectory = entry.isDirectory;
    r.leaf = entry.exists ? entry.name : parts.back();
    r.haveStat = entry.haveStat;
    r.st = entry.st;
    if (!r.exists && !keepUnnamed && NameUnnamed(r.folder, r.leaf)) r.exists = true;
    r.host = (r.parentHost == "/" ? "" : r.parentHost) + "/" + r.leaf;
    return r;
}

std::string CurrentDirectoryHost() {
    const CurrentDir& cwd = CurrentDirectory();
    std::string host = cwd.hostRoot;
    for (const auto& c : cwd.components) host += "/" + c;
    return host.empty() ? "/" : host;
}

std::string CurrentDirectoryWindows() {
    const CurrentDir& cwd = CurrentDirectory();
    std::string utf8(1, cwd.letter);
    utf8 += ":";
    for (const auto& c : cwd.components) utf8 += "\\" + c;
    if (cwd.components.empty()) utf8 += "\\";
    return Utf8ToAnsi(utf8);
}

std::string HostToWindowsPath(const std::string& hostPath) {
    const Drive* best = nullptr;
    for (const auto& d : Machine::Get().Drives())
        if (hostPath == d.hostRoot || hostPath.rfind(d.hostRoot + "/", 0) == 0)
            if (!best || d.hostRoot.size() > best->hostRoot.size()) best = &d;
    if (!best) return std::string();
    std::string rest = hostPath.substr(best->hostRoot.size());
    std::string utf8(1, best->letter);
    utf8 += ":";
    for (char c : rest) utf8.push_back(c == '/' ? '\\' : c);
    if (rest.empty()) utf8 += "\\";
    return Utf8ToAnsi(utf8);
}

}  // namespace w32
