// A disk that fills during extraction: the machine's "disk-full-after N" fault, and a real
// size-limited tmpfs mapped as drive D. Either way the run ends with EWriteError "Stream write
// error" in the error box and exit code 1, no partial file stands under its final name and no
// temporary file is left; once there is room again a second run completes the installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "InstallChecks.h"
#include "Mounts.h"

using namespace lvtest;

namespace {

std::string ScriptUntilTheErrorBox(const std::string& folder) {
    return InstallScript(folder, false) + "expect message \"Application Error\"\nclick ok\n";
}

void ExpectWriteErrorBox(const TestMachine& m) {
    auto boxes = m.TraceCalls("MessageBoxA");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().find("\"Exception EWriteError in module setup at "), std::string::npos) << boxes.back();
    EXPECT_NE(boxes.back().find(".\\nStream write error.\", \"Application Error\", 8208]"), std::string::npos)
        << boxes.back();
}

void ExpectCompleteAfterASecondRun(const TestMachine& m, const std::string& folder, const std::string& installDir) {
    SetupRun r = RunSetup(m, InstallScript(folder, false));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MissingFiles(m, installDir), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m, installDir), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(installDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
    EXPECT_EQ(TemporaryFiles(m, installDir), (std::map<std::string, int64_t>{}));
}

// A run on a machine whose disk takes `limit` bytes of file data.
void FaultTrial(int64_t limit) {
    SCOPED_TRACE("disk-full-after " + std::to_string(limit));
    TestMachine m("fault = disk-full-after " + std::to_string(limit) + "\n");
    SetupRun r = RunSetup(m, ScriptUntilTheErrorBox("C:\\Program Files"));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    ExpectWriteErrorBox(m);
    // Every file that fitted is whole; the one that did not is nowhere, not even as a temporary.
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    int64_t end = 0;
    for (const auto& f : kShippedFiles) {
        end += ShippedSize(f);
        EXPECT_EQ(FileExists(HostPathOf(m, f)), end <= limit) << f.name;
    }
    EXPECT_EQ(TemporaryFiles(m), (std::map<std::string, int64_t>{}));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");
    EXPECT_TRUE(LinksOf(m).empty());

    WriteProfile(m, "");  // the fault lifted: room again
    ExpectCompleteAfterASecondRun(m, "C:\\Program Files", kInstallDir);
}

}  // namespace

TEST(DiskFull, TheMachinesFaultAtTheEdges) {
    const int64_t first = ShippedSize(kShippedFiles[0]), total = ShippedTotal();
    for (int64_t limit : {int64_t(0), first - 1, first, total - 1}) FaultTrial(limit);
}

TEST(DiskFull, TheMachinesFaultAtRandomLimits) {
    const int trials = TrialCount(2);
    const uint64_t seed = TrialSeed(7160);
    std::printf("disk-full trials: %d at random limits, seed %llu (LV_TRIALS, LV_SEED)\n", trials,
                (unsigned long long)seed);
    std::mt19937_64 random(seed + 1);  // not the kill trials' offsets for the same seed
    std::uniform_int_distribution<int64_t> limits(0, ShippedTotal() - 1);
    for (int t = 1; t <= trials; ++t) {
        int64_t limit = limits(random);
        std::printf("  trial %d/%d: disk-full-after %lld\n", t, trials, (long long)limit);
        FaultTrial(limit);
        if (HasFatalFailure()) return;
    }
}

TEST(DiskFull, ARealSmallFilesystemFills) {
    TestMachine m("drive D = small-d\n");
    // 256 KiB: lv.exe (253,440 bytes) fits, lv.hlp does not.
    Mount disk = Mount::Tmpfs(m.Root() + "/small-d", 256 * 1024);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    const std::string installDir = "D:\\Corvandel\\Lumivane";
    const std::string host = m.Root() + "/small-d/Corvandel/Lumivane";
    const std::string typed = "D:\\\\";  // D:\ as the script writes it (a backslash before a quote doubles)

    SetupRun r = RunSetup(m, ScriptUntilTheErrorBox(typed));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    ExpectWriteErrorBox(m);
    EXPECT_TRUE(ReadFile(host + "/lv.exe") == ContentOf("lv.exe"));
    EXPECT_FALSE(FileExists(host + "/lv.hlp"));
    EXPECT_EQ(DamagedFiles(m, installDir), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFiles(m, installDir), (std::map<std::string, int64_t>{}));
    EXPECT_EQ(RegValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "<missing>");

    ASSERT_TRUE(disk.Resize(8 * 1024 * 1024));  // space freed
    ExpectCompleteAfterASecondRun(m, typed, installDir);
    EXPECT_TRUE(ReadFile(host + "/bitmaps/Thicket.bmp") == ContentOf("Thicket.bmp"));
}
