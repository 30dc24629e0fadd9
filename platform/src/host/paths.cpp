// Path mapping between the machine's Windows view and the host file system: the rules of a
// Windows path, applied to its text; the folders it reaches are found and kept open by
// open_folders.
#include "paths.h"

#include <unistd.h>

#include <cctype>
#include <memory>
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

// The folder part of a path as text, and what it comes to: the drive, the folder's components
// and the key its open folder is known by. It depends on nothing but the text, the code page and
// the current directory (fixed once known); the folder itself is looked up, and checked, by
// every call.
struct FolderText {
    unsigned codePage = 0;
    std::string ansi;                // up to and including the last separator
    char letter = 0;
    std::string root;                // host folder of the drive
    std::vector<std::string> parts;  // UTF-8, checked, dot components applied
    std::string key;                 // FolderKey of parts
};

// Where the machine's current directory is, and the folder part of the last path that ended in
// an ordinary name: most paths come in runs of one folder (a file's existence test, its create
// and both names of its rename, then the next file), and these skip converting, splitting,
// checking and folding the same folder part again.
struct PathState {
    std::mutex lock;
    CurrentDir cwd;
    std::shared_ptr<const FolderText> lastFolder;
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

namespace {

// Trims a name as Windows does (trailing dots and spaces) and checks it; ERROR_SUCCESS or why not.
DWORD CheckComponent(std::string& c) {
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
    return c.empty() || !ValidComponent(c) ? ERROR_INVALID_NAME : ERROR_SUCCESS;
}

// A single name over 255 characters is what Windows rejects as too long.
bool TooLong(const std::string& c) { return c.size() > 255 && (c.size() > 255 * 3 || Utf8ToUtf16(c).size() > 255); }

// Applies every rule of a Windows path to its text: the drive, the current directory for a
// relative path, dot components (never above the drive's root), invalid and overlong names.
// ERROR_SUCCESS with the drive's letter, its host folder and the components, or the error.
DWORD ParsePath(std::string_view ansi, unsigned codePage, const CurrentDir& cwd, char& letter, std::string& root,
                std::vector<std::string>& parts) {
    std::string utf8;
    // Convert before splitting, so that a double-byte character whose trail byte is 0x5C is
    // never mistaken for a backslash.
    if (!AnsiToUtf8Strict(ansi, utf8, codePage)) return ERROR_INVALID_NAME;
    size_t i = 0;
    if (utf8.size() >= 2 && IsSeparator(utf8[0]) && IsSeparator(utf8[1]))
        return ERROR_BAD_NETPATH;  // UNC paths: the machine has no network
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
    root = DriveHost(cwd, letter);
    if (root.empty() && !(letter == cwd.letter)) return ERROR_PATH_NOT_FOUND;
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
        if (DWORD error = CheckComponent(c)) return error;
        parts.push_back(c);
    }
    for (const auto& c : parts)
        if (TooLong(c)) return ERROR_FILENAME_EXCED_RANGE;
    return ERROR_SUCCESS;
}

}  // namespace

ResolvedPath ResolvePath(std::string_view ansi, PathUse use, bool keepUnnamed) {
    ResolvedPath r;
    if (ansi.empty()) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
    }
    const unsigned codePage = AnsiCodePage();
    // A path that ends in an ordinary name (not a dot component, not right after a drive's
    // colon) whose folder part is the last one seen takes that part as it was found. The name
    // starts at a character boundary, so the folder part converts alike whatever follows it.
    const size_t leafAt = AnsiLeafStart(ansi, codePage);
    std::string leaf;
    bool ordinary = leafAt > 0 && leafAt < ansi.size() && ansi[leafAt - 1] != ':' &&
                    AnsiToUtf8Strict(ansi.substr(leafAt), leaf, codePage) && leaf != "." && leaf != "..";
    std::shared_ptr<const FolderText> folder;
    const CurrentDir* cwd = nullptr;  // fixed once known: read without the lock, as everywhere
    {
        PathState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        EnsureCurrentDir(state.cwd);
        const auto& last = state.lastFolder;
        if (ordinary && last && last->codePage == codePage && ansi.substr(0, leafAt) == last->ansi)
            folder = last;
        else
            cwd = &state.cwd;
    }
    if (folder) {
        if ((r.error = CheckComponent(leaf)) != ERROR_SUCCESS) return r;
        if (TooLong(leaf)) {
            r.error = ERROR_FILENAME_EXCED_RANGE;
            return r;
        }
    } else {
        auto text = std::make_shared<FolderText>();
        std::vector<std::string>& parts = text->parts;
        if ((r.error = ParsePath(ansi, codePage, *cwd, text->letter, text->root, parts)) != ERROR_SUCCESS) return r;
        if (parts.empty()) {
            r.host = text->root.empty() ? "/" : text->root;
            r.isRoot = r.exists = r.isDirectory = true;
            return r;
        }
        leaf = std::move(parts.back());
        parts.pop_back();
        text->key = FolderKey(text->letter, parts, parts.size());
        if (ordinary) {
            text->codePage = codePage;
            text->ansi = std::string(ansi.substr(0, leafAt));
            PathState& state = State();
            std::lock_guard<std::mutex> guard(state.lock);
            state.lastFolder = text;
        }
        folder = std::move(text);
    }
    // The folder that holds the leaf, kept open from earlier calls, then the leaf inside it.
    DWORD error = ERROR_SUCCESS;
    r.folder = FindFolder(folder->letter, folder->root, folder->parts, folder->parts.size(), use, error, folder->key);
    if (!r.folder) {
        r.error = error;
        return r;
    }
    if (r.folder->isMachine && Machine::IsOwnFileName(FoldName(leaf))) {
        r.error = ERROR_ACCESS_DENIED;  // no drive reaches the machine's own files
        r.folder = nullptr;
        return r;
    }
    auto take = [&](const FolderEntry& entry) {
        r.exists = entry.exists;
        r.isDirectory = entry.isDirectory;
        r.leaf = entry.exists ? entry.name : leaf;
        r.haveStat = entry.haveStat;
        r.st = entry.st;
    };
    take(FindEntry(r.folder, leaf, use));
    if (!r.exists && keepUnnamed) {
        r.unnamed = FindUnnamed(r.folder, r.leaf);
        if (r.unnamed && !StillUnnamed(r.unnamed)) {
            // Its group's commit gave it its name meanwhile: it is found on the disk as any file.
            r.unnamed = nullptr;
            take(FindEntry(r.folder, leaf, use));
        }
    } else if (!r.exists && NameUnnamed(r.folder, r.leaf)) {
        r.exists = true;
    }
    // Made in one piece: four of these come with every new file.
    const std::string& parentHost = r.folder->host;
    r.host.reserve(parentHost.size() + 1 + r.leaf.size());
    if (parentHost != "/") r.host += parentHost;
    r.host += '/';
    r.host += r.leaf;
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
