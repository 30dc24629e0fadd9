// libFuzzer target: any bytes as the installer's payload, read as the run sequence reads its
// header and then extracted by ExtractPayload on a throw-away machine. Every input must end
// normally or with one of the installer's documented exceptions; anything else (a crash, a
// sanitizer report, another exception, a hang caught by -timeout) is a finding. After each
// input the machine is put back as it was, and nothing may appear beside the machine's folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "TestPayload.h"
#include "driver/InstallState.h"
#include "host/machine.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "rtl/sysutils.h"

namespace fs = std::filesystem;

namespace {

std::string g_base;     // a fresh folder that holds only the machine
std::string g_machine;  // the machine's folder
std::set<std::string> g_initial;  // every entry of the machine before the first input

std::set<std::string> Entries(const std::string& root) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none)) out.insert(e.path().string());
    return out;
}

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_extract: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Removes what the input added to the machine, so that every input starts on the same machine.
void RestoreMachine() {
    std::set<std::string> now = Entries(g_machine);
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (!g_initial.count(*it)) fs::remove(*it);
    for (auto& e : fs::directory_iterator(g_base))
        if (e.path().string() != g_machine) Finding("written outside the machine", e.path().string());
}

bool Documented(const Exception& e) {
    static const char* const kClasses[] = {"Exception",         "EReadError",         "EWriteError",
                                           "EFCreateError",     "ECompressionError",  "EDecompressionError"};
    for (const char* c : kClasses)
        if (std::strcmp(e.ClassName(), c) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/lvfuzz-XXXXXX";
    g_base = ::mkdtemp(tmpl);
    g_machine = g_base + "/machine";
    fs::create_directories(g_machine + "/drive_c/work");
    ::setenv("W32_MACHINE", g_machine.c_str(), 1);
    ::unsetenv("W32_TRACE");
    // Relative payload paths land in C:\work, inside the machine.
    if (::chdir((g_machine + "/drive_c/work").c_str()) != 0) std::abort();
    w32::Machine::Get();
    g_initial = Entries(g_machine);
    std::atexit([] { fs::remove_all(g_base); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lvtest::MemoryPayloadStream payload(std::string(reinterpret_cast<const char*>(data), size));
    ResetInstallState();
    InstallState.InstallDir = "C:\\Program Files\\Corvandel\\Lumivane\\";
    InstallState.WindowsDir = "C:\\WINDOWS\\";
    InstallState.SystemDir = "C:\\WINDOWS\\system32\\";
    try {
        uint16_t count = ReadWord(&payload);
        InstallState.TotalBytes = ReadLong(&payload);
        ExtractPayload(&payload, count);
    } catch (const Exception& e) {
        if (!Documented(e)) Finding("undocumented exception", std::string(e.ClassName()) + ": " + e.Message());
    }
    RestoreMachine();
    return 0;
}
