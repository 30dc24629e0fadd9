// The text and display of the error box for an exception that ends the run.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "rtl/sysutils.h"
#include "w32/winuser.h"

namespace rtl {
namespace {
std::string Basename(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink writes no terminating NUL, so the string is built from the returned length. A failed or
// empty read gives "setup".
std::string OwnExecutable() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string("setup");
}
}  // namespace

// Replaces the first "%s" only. A pattern without one comes back unchanged, and a "%s" inside arg
// is not expanded.
std::string Format(const char* pattern, const std::string& arg) {
    std::string out = pattern;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, arg);
    return out;
}

std::string ErrorBoxText(const Exception& e) {
    std::string module;
    uintptr_t offset = 0;
    Dl_info info;
    if (e.Address && dladdr(e.Address, &info) && info.dli_fbase) {
        module = info.dli_fname ? Basename(info.dli_fname) : "";
        // Counted from the module's load base, so it doesn't depend on where the module was
        // loaded: base 0x7F0000000000 and address 0x7F0000012340 print as 00012340. Without a
        // resolved address it stays 0.
        offset = reinterpret_cast<uintptr_t>(e.Address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
    if (module.empty()) module = Basename(OwnExecutable());
    char address[16];
    std::snprintf(address, sizeof address, "%08lX", (unsigned long)(offset & 0xFFFFFFFFu));
    const std::string& msg = e.Message();
    std::string text = "Exception ";
    text += e.ClassName();
    text += " in module " + module + " at " + address + ".\n" + msg;
    // An empty message gets no full stop, so the text then ends with the line break.
    if (!msg.empty() && msg.back() != '.') text += ".";
    return text;
}

void ShowErrorBox(const Exception& e) {
    std::string text = ErrorBoxText(e);
    MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace rtl
