// The store under pressure: two processes changing one machine at once, a process killed in
// the middle of its writes, and a store file that cannot be opened.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "RegistryHelpers.h"
#include "host/machine.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {

// Runs `body` in a child process; the child's exit code is 0 when body returns true.
pid_t Spawn(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    // _exit ends the child without returning into the test body, where the TestMachine copied by
    // fork would be torn down a second time, and without flushing copied stdio buffers. Only the
    // exit code reaches the parent, so body reports failure through its result.
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return pid;
}

}  // namespace

TEST(RegistryStore, TwoProcessesWritingAtOnceBothSucceed) {
    TestMachine m;
    constexpr int kWrites = 150;
    auto writer = [](char tag) {
        // The tag is captured by value because the outer call has returned by the time the inner
        // function runs.
        return [tag]() {
            for (int i = 0; i < kWrites; ++i) {
                // Ten keys per writer take 15 values each: a0 receives a0, a10 and so on up to
                // a140. The tag keeps the two writers' keys apart, so a lost write shows up as a
                // missing name.
                std::string path = std::string("Software\\Shared\\") + tag + std::to_string(i % 10);
                HKEY key = CreateKey(HKEY_CURRENT_USER, path.c_str());
                if (!key) return false;
                std::string name = std::string(1, tag) + std::to_string(i);
                // LastWriter is the one value both processes write. Its final content depends on
                // timing, so it is not checked afterwards.
                bool ok = SetString(key, name.c_str(), name) == ERROR_SUCCESS &&
                          SetString(HKEY_CURRENT_USER, "LastWriter", name) == ERROR_SUCCESS;
                RegCloseKey(key);
                if (!ok) return false;
            }
            return true;
        };
    };
    // The parent has its connection open already; the children must not share it.
    ASSERT_NE(OpenKey(HKEY_CURRENT_USER, "Software"), nullptr);
    // Both children are started before either is waited for, so that their writes can overlap.
    pid_t a = Spawn(writer('a')), b = Spawn(writer('b'));
    EXPECT_EQ(WaitExitCode(a), 0);
    EXPECT_EQ(WaitExitCode(b), 0);
    for (char tag : {'a', 'b'})
        for (int i = 0; i < kWrites; ++i) {
            std::string path = std::string("Software\\Shared\\") + tag + std::to_string(i % 10);
            std::string name = std::string(1, tag) + std::to_string(i);
            HKEY key = OpenKey(HKEY_CURRENT_USER, path.c_str());
            ASSERT_NE(key, nullptr) << path;
            EXPECT_EQ(GetBytes(key, name.c_str()), name + '\0');
            RegCloseKey(key);
        }
    EXPECT_EQ(IntegrityCheck(w32::Machine::Get().RegistryPath()), "ok");
}

TEST(RegistryStore, KilledWriterLeavesTheOldOrTheNewValue) {
    TestMachine m;
    constexpr size_t kSize = 8192;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        // The pipe lets the child tell the parent that the first value has been written.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = Spawn([&]() {
            HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Loop");
            // The loop runs until the kill; only a failed call ends it. Write 0 stores 8192 times
            // 'a' and write 27 stores 8198 times 'b', so successive values differ in both length
            // and content.
            for (unsigned i = 0;; ++i) {
                // Each value is one byte repeated: a torn write would show as a mix.
                if (SetBytes(key, "Counter", REG_BINARY, std::string(kSize + i % 7, char('a' + i % 26))) != ERROR_SUCCESS)
                    return false;
                // In the first trial the first five rounds create these nested keys; later rounds
                // find them there and open them.
                std::string sub = "Software\\Loop\\K" + std::to_string(i % 5) + "\\Deeper\\Still";
                RegCloseKey(CreateKey(HKEY_CURRENT_USER, sub.c_str()));
                // The byte is sent only after Counter has been set once; a kill before that could
                // leave no value to check.
                if (i == 0 && ::write(ready[1], "x", 1) != 1) return false;
            }
        });
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        // The waits are 30, 70 and 110 ms, so the kill lands at a different point of the loop in
        // each trial.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 40 * trial));
        ::kill(pid, SIGKILL);
        // Waiting makes sure the child is gone, and its file locks with it, before the store is
        // examined. The exit code is ignored because the child is ended by a signal.
        WaitExitCode(pid);

        EXPECT_EQ(IntegrityCheck(w32::Machine::Get().RegistryPath()), "ok");
        HKEY key = OpenKey(HKEY_CURRENT_USER, "Software\\Loop");
        ASSERT_NE(key, nullptr);
        std::string v = GetBytes(key, "Counter");
        // The length is checked first because an empty result, which GetBytes gives for an
        // unreadable value, would pass the comparison below.
        ASSERT_GE(v.size(), kSize);
        EXPECT_EQ(v, std::string(v.size(), v[0])) << "a value is whole, never a mix of two writes";
        RegCloseKey(key);
        // And the store takes changes again.
        key = CreateKey(HKEY_CURRENT_USER, "Software\\Loop");
        EXPECT_EQ(SetString(key, "After", "yes"), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

TEST(RegistryStore, UnopenableStoreFailsCleanly) {
    TestMachine m;
    const std::string path = w32::Machine::Get().RegistryPath();
    struct Case {
        const char* what;
        bool directory;
    } cases[] = {{"not a database", false}, {"a directory", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The machine is reset before its files are replaced, and Get() then starts on the
        // prepared path.
        w32::Machine::Reset();
        // The -wal and -shm files belong to the old database and must go with it. Results are
        // ignored here, as any of these files may be absent.
        for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
        ::rmdir(path.c_str());
        // SQLite database files begin with a fixed header text, which a run of 'G' lacks, so
        // SQLite refuses the file.
        const std::string garbage(4096, 'G');
        if (c.directory) ::mkdir(path.c_str(), 0755);
        else WriteFile(path, garbage);
        w32::Machine::Get();

        HKEY key = nullptr;
        LSTATUS r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key);
        EXPECT_EQ(r, ERROR_CANTOPEN);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_CANTOPEN);
        DWORD size = 0;
        // A query on a predefined root reports the store's failure too, not ERROR_FILE_NOT_FOUND,
        // so a caller can tell an unusable store from a missing value.
        EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr, &size), ERROR_CANTOPEN);
        // Only the plain file has contents to compare.
        if (!c.directory) {
            EXPECT_EQ(ReadFile(path), garbage) << "a store that cannot be read is never overwritten";
        }
    }
}
