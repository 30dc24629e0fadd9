// The store while another process holds its write lock: reads (and opening the store) go on,
// changes fail after a short wait with ERROR_BUSY, and a provisioning that could not finish is
// finished by a later process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "RegistryHelpers.h"
#include "host/machine.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {

const char kCurrentVersion[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion";
const char kShellFolders[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct Result {
    int status;
    std::string out, err;
    double seconds;
};

Result Reg(const std::string& machine, const std::vector<std::string>& args) {
    std::vector<std::string> argv{LV_BUILD_DIR "/reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    auto start = std::chrono::steady_clock::now();
    r.status = RunProgram(argv, {"W32_MACHINE=" + machine, "W32_TRACE="}, &r.out, &r.err);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// A busy store used to hold every call for 30 seconds; the wait is now a couple of seconds. The
// bound below only tells a bounded wait from that one, with room for a loaded machine.
constexpr double kWaitBound = 15;

}  // namespace

TEST(RegistryContention, ReadsGoOnAndChangesFailSoonWhileAnotherProcessWrites) {
    TestMachine m;
    const std::string store = w32::Machine::Get().RegistryPath();
    w32::Machine::Reset();  // this process opens the store anew below, while it is held
    StoreWriter writer(store);
    ASSERT_TRUE(writer.Holding());

    // Another process opens the store and reads.
    Result r = Reg(m.Root(), {"query", kCurrentVersion, "/v", "ProgramFilesDir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ProgramFilesDir    REG_SZ    C:\\Program Files"), std::string::npos) << r.out;
    // And fails to change it, soon and with one clear line.
    r = Reg(m.Root(), {"add", "HKCU\\Software\\Corvandel", "/v", "A", "/d", "b", "/f"});
    std::printf("  reg add on a held store failed after %.2f s\n", r.seconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: The registry store of the machine is in use by another program (error 170).\n");
    EXPECT_LT(r.seconds, kWaitBound);

    // The calls themselves, in this process: what only reads works, what changes is ERROR_BUSY.
    w32::Machine::Get();
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS)
        << "an existing key opens without the write lock";
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(SetString(key, "Value", "x"), ERROR_BUSY);
    RegCloseKey(key);
    key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BUSY);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"), ERROR_BUSY);
    key = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(GetBytes(key, "ProgramFilesDir"), std::string("C:\\Program Files", 17));
    char name[64];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);

    // Once the other writer is gone, changes go through again.
    writer.Release();
    key = CreateKey(HKEY_CURRENT_USER, "Software\\New");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(SetString(key, "Value", "x"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Reg(m.Root(), {"add", "HKCU\\Software\\Corvandel", "/v", "A", "/d", "b", "/f"}).status, 0);
}

TEST(RegistryContention, AProvisioningThatCouldNotFinishIsFinishedByALaterRun) {
    char tmpl[] = "/tmp/lvmachine-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    // A new machine whose store another process holds before its schema is made.
    StoreWriter writer(root + "/registry.db");
    ASSERT_TRUE(writer.Holding());
    Result r = Reg(root, {"query", kShellFolders, "/v", "Programs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("w32: cannot provision the registry"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, kWaitBound);
    EXPECT_FALSE(FileExists(root + "/.provisioned")) << "a failed provisioning is not marked done";

    writer.Release();
    r = Reg(root, {"query", kShellFolders, "/v", "Programs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Programs    REG_SZ    C:\\Documents and Settings\\User\\Start Menu\\Programs"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(FileExists(root + "/.provisioned"));
    EXPECT_EQ(IntegrityCheck(root + "/registry.db"), "ok");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
