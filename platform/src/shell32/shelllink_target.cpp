// What a link records about its target: the full path, the file's attributes, times and size,
// and the volume that holds it.
#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "host/codepage.h"
#include "host/host_ops.h"
#include "host/machine.h"
#include "host/paths.h"
#include "shelllink.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

FILETIME ToFileTime(const struct timespec& t) {
    // 100-ns intervals since 1601-01-01.
    uint64_t v = (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
    return FILETIME{DWORD(v), DWORD(v >> 32)};
}

}  // namespace

std::string QualifyTargetPath(const std::string& ansiPath) {
    if (ansiPath.empty()) return ansiPath;
    // Work in UTF-8, where no byte of a multi-byte character can be taken for a backslash.
    std::string utf8 = AnsiToUtf8(ansiPath);
    if (utf8.size() >= 2 && IsSep(utf8[0]) && IsSep(utf8[1])) return ansiPath;  // a network path stays as given
    std::string cwd = AnsiToUtf8(CurrentDirectoryWindows());  // "X:\..." 
    std::string drive;
    std::string rest;
    if (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha((unsigned char)utf8[0])) {
        drive = std::string(1, char(std::toupper((unsigned char)utf8[0]))) + ":";
        rest = utf8.substr(2);
        if (rest.empty() || !IsSep(rest[0])) {
            // Drive-relative: from the current directory when it is on that drive.
            bool sameDrive = cwd.size() >= 2 && std::toupper((unsigned char)cwd[0]) == drive[0];
            rest = (sameDrive ? cwd.substr(2) : std::string("\\")) + "\\" + rest;
        }
    } else if (IsSep(utf8[0])) {
        drive = cwd.substr(0, 2);
        rest = utf8;
    } else {
        drive = cwd.substr(0, 2);
        rest = cwd.substr(2) + "\\" + utf8;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        std::string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }
    std::string full = drive;
    for (const auto& p : parts) full += "\\" + p;
    if (parts.empty()) full += "\\";
    return Utf8ToAnsi(full);
}

LinkTargetFacts DescribeTarget(const std::string& ansiFullPath) {
    LinkTargetFacts facts;
    ResolvedPath p = ResolvePath(ansiFullPath);
    struct stat st;
    if (p.error || !p.exists || Host().stat(p.host.c_str(), &st) != 0) return facts;
    facts.exists = true;
    if (S_ISDIR(st.st_mode)) {
        facts.attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        facts.attributes = FILE_ATTRIBUTE_ARCHIVE;
        facts.size = DWORD(uint64_t(st.st_size) & 0xFFFFFFFF);
    }
    if (!(st.st_mode & S_IWUSR)) facts.attributes |= FILE_ATTRIBUTE_READONLY;
    facts.creationTime = ToFileTime(st.st_ctim);
    facts.accessTime = ToFileTime(st.st_atim);
    facts.writeTime = ToFileTime(st.st_mtim);
    return facts;
}

LinkVolume DescribeVolume(const std::string& ansiFullPath) {
    LinkVolume v;
    // A serial number of its own for each drive of the machine, the same on every run.
    uint32_t h = 2166136261u;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (unsigned char c : Machine::Get().Root()) mix(c);
    mix(ansiFullPath.empty() ? 'C' : (unsigned char)std::toupper((unsigned char)ansiFullPath[0]));
    v.serialNumber = h ? h : 1;
    return v;
}

}  // namespace w32
