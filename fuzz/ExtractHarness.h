// One input of the extraction fuzzer: any bytes as the installer's payload, its header read as
// the run sequence reads it and then extracted by ExtractPayload on a throw-away machine. Shared
// by the libFuzzer target and the test that replays the corpus.
//
// The machine is made once and reused: inotify watches every folder it starts with, so an input
// that wrote nothing costs one empty read, and only an input that wrote something is cleaned up
// (its new entries removed, the platform's caches reset). Every input thus starts on the same
// machine, which keeps a finding reproducible on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace lvfuzz {

class ExtractHarness {
public:
    // Makes a fresh folder under parent (default: /dev/shm when it exists, else /tmp) that
    // holds only the machine, points W32_MACHINE at it and turns the trace off.
    explicit ExtractHarness(const std::string& parent = "");
    ~ExtractHarness();
    ExtractHarness(const ExtractHarness&) = delete;
    ExtractHarness& operator=(const ExtractHarness&) = delete;

    // Runs one input. Returns "" when it ended as it may (normally, or with one of the
    // installer's documented exception classes, whose name goes to *ending; "" when none);
    // otherwise a description of the finding: another exception, an entry written outside the
    // drive's folder, or an entry the machine started with changed or removed.
    std::string Run(const uint8_t* data, size_t size, std::string* ending = nullptr);

    const std::string& MachineRoot() const { return machine_; }
    // How many inputs so far wrote something that had to be removed.
    unsigned long Cleanups() const { return cleanups_; }

private:
    void Watch(const std::string& dir);
    std::string Restore();

    std::string base_;     // holds only the machine
    std::string machine_;  // the machine's folder
    std::string drive_;    // its drive C folder
    std::string previousCwd_;  // the process's folder outside the inputs
    std::set<std::string> initial_;  // every entry of the machine before the first input
    std::map<int, std::string> watched_;  // inotify watch -> folder
    int inotify_ = -1;
    unsigned long cleanups_ = 0;
};

}  // namespace lvfuzz
