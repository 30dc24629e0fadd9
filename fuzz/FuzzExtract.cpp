// libFuzzer target: any bytes as the installer's payload, read and extracted by the shared
// harness (ExtractHarness.h) on a throw-away machine. Every input must end normally or with one
// of the installer's documented exceptions and leave nothing outside the drive's folder;
// anything else (a crash, a sanitizer report, another exception, a hang caught by -timeout) is
// a finding.
#include <cstdio>
#include <cstdlib>

#include "ExtractHarness.h"

namespace {
lvfuzz::ExtractHarness* g_harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_harness = new lvfuzz::ExtractHarness();
    std::atexit([] { delete g_harness; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string finding = g_harness->Run(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "fuzz_extract: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
