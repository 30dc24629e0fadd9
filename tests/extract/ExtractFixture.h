// A throw-away machine for the extraction tests: the current directory is C:\work on the
// machine, InstallState holds the folders of a fresh run, and the trace tells what the progress
// dialog and the speaker were asked to do.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/sysutils.h"
#include "support/TestMachine.h"

namespace lvtest {

extern const char* const kInstallDir;  // C:\Program Files\Corvandel\Lumivane\  (with the backslash)

class ExtractMachine {
public:
    explicit ExtractMachine(const std::string& profile = "");
    TestMachine& Machine() { return machine_; }
    std::string Host(const std::string& windowsPath) const { return machine_.Host(windowsPath); }

    // Reads the header as the run sequence does and runs ExtractPayload over the payload.
    void Extract(const std::string& payload);
    // Extract, returning "" or the class name and message of the exception that ended it.
    std::string ExtractCatching(const std::string& payload);

    // Positions sent to the progress bar, names shown, and beeps, in trace order.
    std::vector<long long> BarPositions() const;
    std::vector<std::string> ShownNames() const;
    size_t Beeps() const { return machine_.TraceCalls("MessageBeep").size(); }
    // Names in a host folder that look like the extraction's temporary files.
    std::vector<std::string> TemporaryFiles(const std::string& windowsFolder) const;

private:
    TestMachine machine_;
};

// The class name and message of an exception of the run time, as "Class: message".
std::string Describe(const ::Exception& e);

}  // namespace lvtest
