// Reading a link file back with lnkinfo (Debian package liblnk-utils), an independent parser of
// the Shell Link format, so that the tests see what another program makes of our links.
#pragma once
#include <string>
#include <vector>

#include "support/TestMachine.h"

namespace lvtest {

struct LnkInfoResult {
    int exitCode = -1;
    std::string output;
    std::string localPath;
    std::string description;
    std::string driveType;
    std::string showWindow;
    std::string fileSize;
};

inline std::string LnkInfoField(const std::string& out, const std::string& name) {
    size_t at = 0;
    while ((at = out.find(name, at)) != std::string::npos) {
        bool lineStart = at == 0 || out[at - 1] == '\t' || out[at - 1] == '\n';
        size_t colon = out.find(':', at);
        size_t eol = out.find('\n', at);
        if (lineStart && colon != std::string::npos && colon < eol &&
            out.find_first_not_of(" \t", at + name.size()) == colon) {
            size_t v = colon + 1;
            if (v < out.size() && out[v] == ' ') ++v;
            return out.substr(v, (eol == std::string::npos ? out.size() : eol) - v);
        }
        at += name.size();
    }
    return std::string();
}

// Runs lnkinfo on a host file; codepage is one of lnkinfo's names ("windows-1252", "windows-932").
inline LnkInfoResult LnkInfo(const std::string& hostPath, const std::string& codepage = "windows-1252") {
    LnkInfoResult r;
    std::string err;
    r.exitCode = RunProgram({"/usr/bin/lnkinfo", "-c", codepage, hostPath}, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"},
                            &r.output, &err);
    r.output += err;
    r.localPath = LnkInfoField(r.output, "Local path");
    r.description = LnkInfoField(r.output, "Description");
    r.driveType = LnkInfoField(r.output, "Drive type");
    r.showWindow = LnkInfoField(r.output, "Show Window value");
    r.fileSize = LnkInfoField(r.output, "File size");
    return r;
}

inline bool LnkInfoInstalled() { return FileExists("/usr/bin/lnkinfo"); }

}  // namespace lvtest
