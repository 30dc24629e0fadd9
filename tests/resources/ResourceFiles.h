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


inline unsigned ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

}  // namespace restest
