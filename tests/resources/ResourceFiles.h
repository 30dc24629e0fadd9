// Paths and small helpers shared by the resource tests: the built programs and tools, the payload
// that went into build/setup, and a scratch folder per test.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestMachine.h"
#include "rtl/little_endian.h"

namespace restest {

inline std::string BuildPath(const std::string& name) { return std::string(LV_BUILD_DIR) + "/" + name; }
inline std::string SetupPath() { return BuildPath("setup"); }
inline std::string BarePath() { return BuildPath("setup-bare"); }
inline std::string ResFilePath() { return BuildPath("res/setup.res"); }

// The payload file that the build compiled into build/setup: the shipped one, or the placeholder.
inline std::string PayloadPath() {
    std::string shipped = BuildPath("InstallationData.bin");
    return lvtest::FileExists(shipped) ? shipped : BuildPath("res/placeholder/InstallationData.bin");
}

// Runs a build tool (rc, restool) and keeps what it said.
struct ToolRun {
    int status = -1;
    std::string out, err;
};
inline ToolRun RunTool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv{BuildPath(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun r;
    r.status = lvtest::RunProgram(argv, {}, &r.out, &r.err);
    return r;
}

// A folder of its own for one test, removed afterwards.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/lvres-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};


// Where a program's code and data start (behind its header tables) and where its resource
// segment is, read from its ELF headers.
struct ProgramParts {
    bool valid = false;
    size_t codeStart = 0;
    size_t segmentOffset = 0;
};
inline ProgramParts PartsOf(const std::string& f) {
    ProgramParts p;
    auto u8 = [&](size_t o) { return reinterpret_cast<const uint8_t*>(f.data()) + o; };
    if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0) return p;
    uint64_t phoff = le::Get64(u8(32));
    unsigned phnum = le::Get16(u8(56));
    if (phoff + 56 * uint64_t(phnum) > f.size()) return p;
    p.codeStart = size_t(phoff + 56 * phnum);
    for (unsigned i = 0; i < phnum; ++i) {
        const uint8_t* ph = u8(size_t(phoff) + 56 * i);
        uint64_t offset = le::Get64(ph + 8);
        if (le::Get32(ph) == 1 /* PT_LOAD */ && offset + 8 <= f.size() && f.compare(offset, 8, "LVRSRC01") == 0) {
            p.segmentOffset = size_t(offset);
            p.valid = true;
        }
    }
    return p;
}

inline unsigned ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

}  // namespace restest
