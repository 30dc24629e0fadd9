// build/setup while another process holds the registry store's write lock: the run goes on
// with what it can do (the registry stage reports no failure, so the entries are missing and
// the run ends with the completion prompt) without waiting half a minute on every call, and a
// later run, once the store is free, makes the entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "InstallChecks.h"
#include "host/machine.h"
#include "registry/RegistryHelpers.h"

using namespace lvtest;

TEST(BusyRegistry, AnInstallOnAHeldStoreEndsAndALaterRunMakesTheEntries) {
    TestMachine m;
    regtest::StoreWriter writer(w32::Machine::Get().RegistryPath());
    ASSERT_TRUE(writer.Holding());
    auto start = std::chrono::steady_clock::now();
    SetupRun held = RunSetup(m, InstallScript("C:\\Program Files", false));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  install on a held store: exit %d after %.1f s\n", held.exitCode, seconds);
    EXPECT_EQ(held.exitCode, 0) << held.err;
    EXPECT_EQ(m.TraceCalls("MessageBoxA").size(), 1u) << "the completion prompt, no error box";
    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    // Both keys the stage makes were refused with ERROR_BUSY (170), which it passes over.
    auto creates = m.TraceCalls("RegCreateKeyExA");
    ASSERT_EQ(creates.size(), 2u);
    for (const auto& line : creates) EXPECT_NE(line.find("\"ret\": 170}"), std::string::npos) << line;
    writer.Release();
    std::string why;
    EXPECT_FALSE(RegistryComplete(kInstallDir, &why));

    SetupRun later = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(later.exitCode, 0) << later.err;
    EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
}
