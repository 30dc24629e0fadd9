// Runs the real build/setup on a throw-away machine, played by a script.
#pragma once
#include <string>
#include <vector>

#include "support/TestMachine.h"
#include "w32/windows.h"

namespace lvtest {

// Where a completed run puts things on a fresh machine.
extern const char kInstallDir[];  // the default target, C:\Program Files\Corvandel\Lumivane
extern const char kUninstallKey[];
extern const char kProductKey[];
extern const char kStartupDir[];
extern const char kGroupDir[];

struct SetupRun {
    int exitCode = -1;
    std::string out, err;
};

// Writes the script into the machine folder and runs the program (build/setup unless another
// is given) with W32_SCRIPT pointing at it, in the given host folder (the test's own by default).
SetupRun RunSetup(const TestMachine& m, const std::string& script, const std::string& cwd = "",
                  const std::string& program = LV_BUILD_DIR "/setup");

// The script of a user who types a folder, presses Ok and answers the prompt.
std::string InstallScript(const std::string& folder, bool launch);

// The files of the shipped payload, as (Windows folder below the machine, file name).
struct PayloadFile {
    const char* folder;  // "install", "bitmaps", "system" or "windows"
    const char* name;
};
extern const PayloadFile kShippedFiles[14];
std::string ContentOf(const std::string& name);  // the file as the payload holds it

// A registry string as stored (with its NUL), or "<missing>".
std::string RegValue(HKEY root, const char* key, const char* name);

// The .lnk files in the Startup folder and the program group, as Windows paths, sorted.
std::vector<std::string> LinksOf(const TestMachine& m);

// Waits up to a few seconds for a file to appear (a started program writes it).
bool WaitForFile(const std::string& hostPath, int milliseconds = 5000);

}  // namespace lvtest
