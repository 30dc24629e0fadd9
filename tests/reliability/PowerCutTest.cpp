// Power cuts: the machine's "power-cut sync N" fault puts the disk back to what was durable just
// before the Nth sync of an install and kills the run (platform/src/host/host_powercut.h). For a
// cut at every sync point of an install of the shipped payload: no file under a final name
// differs from the payload, the registry store passes SQLite's own check, and a second run
// completes the install. A cut at random host calls is the long trial (LV_TRIALS random points,
// from LV_SEED, in scripts/reliability/run-trials.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "InstallChecks.h"
#include "host/machine.h"
#include "registry/RegistryHelpers.h"

using namespace lvtest;

namespace {

// One trial; false when the install made fewer syncs (or calls) than the cut waited for.
bool CutTrial(const std::string& where) {
    SCOPED_TRACE("power-cut " + where);
    TestMachine m;  // provisioned here, before the fault is written
    const std::string store = w32::Machine::Get().RegistryPath();
    WriteProfile(m, "fault = power-cut " + where + "\n");
    SetupRun cut = RunSetup(m, InstallScript("C:\\Program Files", false));
    bool hit = false;
    for (const auto& l : m.TraceLines()) hit = hit || l.rfind("{\"event\": \"fault\", \"name\": \"power-cut\"", 0) == 0;
    if (!hit) {
        EXPECT_EQ(cut.exitCode, 0) << cut.err;
        return false;
    }
    EXPECT_EQ(cut.exitCode, -1) << "the run was to die at the cut; stderr: " << cut.err;
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    w32::Machine::Reset();  // the test's own connection sees the store as the disk has it now
    EXPECT_EQ(regtest::IntegrityCheck(store), "ok");

    WriteProfile(m, "");
    SetupRun second = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
    EXPECT_EQ(regtest::IntegrityCheck(store), "ok");
    return true;
}

}  // namespace

TEST(PowerCut, AtEverySyncPointOfAnInstall) {
    int n = 1;
    while (CutTrial("sync " + std::to_string(n)) && !HasFailure()) ++n;
    std::printf("power cuts: at each of the %d sync points of an install of the shipped payload; every second run "
                "completed\n",
                n - 1);
}

TEST(PowerCut, AtRandomHostCalls) {
    const int trials = TrialCount(3);
    const uint64_t seed = TrialSeed(4242);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> calls(1, 1000);  // an install makes about 1,100 host calls
    std::printf("power cuts: %d at random host calls, seed %llu (LV_TRIALS, LV_SEED)\n", trials, (unsigned long long)seed);
    for (int t = 0; t < trials && !HasFailure(); ++t) {
        int at = calls(random);
        std::printf("  cut at call %d: %s\n", at, CutTrial("call " + std::to_string(at)) ? "cut" : "after the install");
    }
}
