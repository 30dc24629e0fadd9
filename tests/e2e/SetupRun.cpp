// Running build/setup for the end-to-end tests.
#include "SetupRun.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "resource.h"

namespace lvtest {

// Supplies the end-to-end tests with what a correct install looks like and with the means to run
// the installer and read back its results. InstallScript builds the steps, RunSetup stores and
// plays them, and RegValue, LinksOf and ContentOf fetch what the tests compare. The helpers assert
// nothing themselves; failures come back as values for the caller to judge.
const char kInstallDir[] = "C:\\Program Files\\Corvandel\\Lumivane";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";
const char kProductKey[] = "Software\\Corvandel\\Lumivane";
const char kStartupDir[] = "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup";
const char kGroupDir[] = "C:\\Documents and Settings\\User\\Start Menu\\Programs\\Lumivane";

// Payload order, grouped by folder; the test of the extraction calls derives its expected sequence
// from it.
const PayloadFile kShippedFiles[14] = {
    {"install", "lv.exe"},        {"install", "lv.hlp"},      {"install", "lv.cnt"},
    {"install", "quadrelle.lvt"}, {"install", "file_id.diz"}, {"install", "readme.txt"},
    {"install", "readme.rus"},    {"install", "order.txt"},   {"install", "homepage.url"},
    {"bitmaps", "Strawberry Fields.bmp"}, {"bitmaps", "Thicket.bmp"},
    {"system", "opengl32.dll"},   {"system", "glu32.dll"},    {"windows", "lvuninst.exe"},
};

// The script file is overwritten by each run, so runs on one machine must follow one another.
SetupRun RunSetup(const TestMachine& m, const std::string& script, const std::string& cwd, const std::string& program) {
    std::string scriptPath = m.Root() + "/script.txt";
    WriteFile(scriptPath, script);
    SetupRun r;
    r.exitCode = RunProgram({program}, {"W32_SCRIPT=" + scriptPath}, &r.out, &r.err, cwd);
    return r;
}

std::string InstallScript(const std::string& folder, bool launch) {
    return "expect dialog \"Lumivane Setup\"\n"
           "type " + std::to_string(IDC_FOLDER_FIELD) + " \"" + folder + "\"\n"
           "click ok\n"
           "expect message \"Installation succesfully terminated\"\n" +
           std::string(launch ? "click yes\n" : "click no\n");
}

// The folder is flat, so shipped names must differ even across target folders.
std::string ContentOf(const std::string& name) { return ReadFile(std::string(LV_BUILD_DIR "/payload-content/") + name); }

// Returns the raw bytes, stored NUL included, whatever the type. A value over 1024 bytes also
// reads as "<missing>".
std::string RegValue(HKEY root, const char* key, const char* name) {
    HKEY h;
    if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return "<missing>";
    char buf[1024];
    DWORD size = sizeof buf, type = 0;
    LSTATUS s = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    return s == ERROR_SUCCESS ? std::string(buf, size) : "<missing>";
}

std::vector<std::string> LinksOf(const TestMachine& m) {
    std::vector<std::string> links;
    for (const char* folder : {kStartupDir, kGroupDir}) {
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty loop instead of an
        // exception.
        for (auto& e : std::filesystem::directory_iterator(m.Host(folder), ec))
            if (e.path().extension() == ".lnk") links.push_back(std::string(folder) + "\\" + e.path().filename().string());
    }
    // Directory order is unspecified; the tests compare whole lists.
    std::sort(links.begin(), links.end());
    return links;
}

bool WaitForFile(const std::string& hostPath, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (FileExists(hostPath)) return true;
        ::usleep(20000);
    }
    // Catches a file that appeared during the last sleep.
    return FileExists(hostPath);
}

}  // namespace lvtest
