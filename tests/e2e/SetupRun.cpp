// Running build/setup for the end-to-end tests.
#include "SetupRun.h"

#include <unistd.h>

namespace lvtest {

const PayloadFile kShippedFiles[14] = {
    {"install", "lv.exe"},        {"install", "lv.hlp"},      {"install", "lv.cnt"},
    {"install", "quadrelle.lvt"}, {"install", "file_id.diz"}, {"install", "readme.txt"},
    {"install", "readme.rus"},    {"install", "order.txt"},   {"install", "homepage.url"},
    {"bitmaps", "Strawberry Fields.bmp"}, {"bitmaps", "Thicket.bmp"},
    {"system", "opengl32.dll"},   {"system", "glu32.dll"},    {"windows", "lvuninst.exe"},
};

SetupRun RunSetup(const TestMachine& m, const std::string& script, const std::string& cwd, const std::string& program) {
    std::string scriptPath = m.Root() + "/script.txt";
    WriteFile(scriptPath, script);
    SetupRun r;
    r.exitCode = RunProgram({program}, {"W32_SCRIPT=" + scriptPath}, &r.out, &r.err, cwd);
    return r;
}

std::string InstallScript(const std::string& folder, bool launch) {
    return "expect dialog \"Lumivane Setup\"\n"
           "type 1002 \"" + folder + "\"\n"
           "click ok\n"
           "expect message \"Installation succesfully terminated\"\n" +
           std::string(launch ? "click yes\n" : "click no\n");
}

std::string ContentOf(const std::string& name) { return ReadFile(std::string(LV_BUILD_DIR "/payload-content/") + name); }

bool WaitForFile(const std::string& hostPath, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (FileExists(hostPath)) return true;
        ::usleep(20000);
    }
    return FileExists(hostPath);
}

}  // namespace lvtest
