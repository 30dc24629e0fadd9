// The extraction tests' machine and trace readers.
#include "ExtractFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "TestPayload.h"
#include "driver/InstallState.h"
#include "host/machine.h"
#include "host/unnamed_temporaries.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "resource.h"
#include "rtl/sysutils.h"

namespace lvtest {

// The header's extern declaration gives this pointer external linkage; a const at namespace scope
// would otherwise be private to this source. The final backslash matters because file names are
// appended directly.
const char* const kInstallDir = "C:\\Program Files\\Corvandel\\Lumivane\\";

ExtractMachine::ExtractMachine(const std::string& profile) : machine_(profile) {
    // Relative paths are taken from the current directory that the machine sees first.
    MakeDirs(machine_.Host("C:\\work"));
    // A test that went on in another directory would create its relative paths there, outside the
    // machine, so the whole program stops.
    if (::chdir(machine_.Host("C:\\work").c_str()) != 0) std::abort();
    w32::Machine::Reset();
    w32::Machine::Get();
    // The reset comes first, as it would otherwise undo the folders set below.
    ResetInstallState();
    InstallState.InstallDir = kInstallDir;
    InstallState.WindowsDir = "C:\\WINDOWS\\";
    InstallState.SystemDir = "C:\\WINDOWS\\system32\\";
}

// The header has to be read in this order, the 2-byte count and then the 4-byte total, to leave
// the stream at the first record. Clearing DoneBytes and TargetDir lets one machine run several
// payloads. Waiting names are committed after a failure as well, so files finished before it can
// be checked.
void ExtractMachine::Extract(const std::string& payload) {
    MemoryPayloadStream stream(payload);
    uint16_t count = ReadWord(&stream);
    InstallState.TotalBytes = ReadLong(&stream);
    InstallState.DoneBytes = 0;
    InstallState.TargetDir.clear();
    try {
        ExtractPayload(&stream, count);
    } catch (...) {
        w32::CommitWaitingNames();
        throw;
    }
    // As the process would as it ends: what waits for its name on the disk gets it, so the tests
    // can look at the disk.
    w32::CommitWaitingNames();
}

std::string ExtractMachine::ExtractCatching(const std::string& payload) {
    try {
        Extract(payload);
    } catch (const Exception& e) {
        return Describe(e);
    }
    return "";
}

namespace {
// The arguments of a trace line, split at top-level commas (strings hold no commas here).
std::vector<std::string> TraceArgs(const std::string& line) {
    std::vector<std::string> out;
    size_t open = line.find("\"args\": [");
    if (open == std::string::npos) return out;
    // The marker is 9 characters long, so i is the first character after the bracket. An empty
    // list of arguments yields one empty string, not an empty vector.
    size_t i = open + 9, close = line.find("], \"ret\"", i);
    std::string args = line.substr(i, close - i);
    size_t start = 0;
    while (start <= args.size()) {
        size_t comma = args.find(", ", start);
        if (comma == std::string::npos) comma = args.size();
        out.push_back(args.substr(start, comma - start));
        start = comma + 2;
    }
    return out;
}
}  // namespace

std::vector<long long> ExtractMachine::BarPositions() const {
    std::vector<long long> out;
    for (const auto& line : machine_.TraceCalls("SendDlgItemMessageA")) {
        auto args = TraceArgs(line);
        // Other messages to the bar are left out by the message number. The argument after it
        // carries the position.
        if (args.size() >= 4 && args[1] == std::to_string(IDC_PROGRESS_BAR) && args[2] == "1026") out.push_back(std::atoll(args[3].c_str()));
    }
    return out;
}

std::vector<std::string> ExtractMachine::ShownNames() const {
    std::vector<std::string> out;
    for (const auto& line : machine_.TraceCalls("SetDlgItemTextA")) {
        auto args = TraceArgs(line);
        // The status line is set through the same call, so the control's id picks out the file
        // names. The quotes around the traced string are cut off.
        if (args.size() >= 3 && args[1] == std::to_string(IDC_FILE_NAME_TEXT)) out.push_back(args[2].substr(1, args[2].size() - 2));
    }
    return out;
}

std::vector<std::string> ExtractMachine::TemporaryFiles(const std::string& windowsFolder) const {
    std::vector<std::string> out;
    // A folder that cannot be opened gives an empty list, the same as a folder without temporary
    // files.
    if (DIR* d = ::opendir(machine_.Host(windowsFolder).c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".TMP") == 0) out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

std::string Describe(const Exception& e) { return std::string(e.ClassName()) + ": " + e.Message(); }

}  // namespace lvtest
