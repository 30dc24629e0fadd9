// A throw-away machine for one test: its own W32_MACHINE folder and trace file, removed after.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace lvtest {

class TestMachine {
public:
    // profile: the text of profile.ini, written before the machine is first opened.
    explicit TestMachine(const std::string& profile = "");
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    const std::string& Root() const { return root_; }
    std::string Host(const std::string& windowsPath) const;  // C:\X -> <root>/drive_c/X (ASCII only)
    std::string TracePath() const { return root_ + "/trace.jsonl"; }
    std::vector<std::string> TraceLines() const;                 // every line of the trace so far
    std::vector<std::string> TraceCalls(const std::string& fn) const;  // lines of one function
    void ClearTrace() const;

private:
    std::string root_;
};

// A folder of the test's own under /tmp, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Small file helpers for tests.
bool FileExists(const std::string& hostPath);
bool DirExists(const std::string& hostPath);
std::string ReadFile(const std::string& hostPath);
void WriteFile(const std::string& hostPath, const std::string& bytes);
void MakeDirs(const std::string& hostPath);
// The names in a host folder, sorted.
std::vector<std::string> NamesIn(const std::string& hostFolder);
// Whether the machine's file system makes files without a name (O_TMPFILE), as the platform's
// temporary files are made where it can.
bool MakesUnnamedFiles(const TestMachine& m);
// Runs a program with the given environment additions; returns its exit status (or -1).
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::string* out = nullptr, std::string* err = nullptr, const std::string& cwd = "");
// Waits for a child process; its exit code, or -1 when it did not exit normally.
int WaitExitCode(pid_t pid);

}  // namespace lvtest
