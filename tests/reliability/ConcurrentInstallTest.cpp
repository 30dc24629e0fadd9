// Installers started together on one machine with the same script: every one ends with exit
// code 0, the registry holds the right values, every file is the payload's byte for byte, no
// temporary file is left and the links are all there, also when a killed run left its temporary
// files behind first. LV_TRIALS rounds (LV_PARALLEL installers at once, 2 by default) in the
// long runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "InstallChecks.h"

using namespace lvtest;

namespace {

// Starts build/setup with the script; its standard error goes to errPath.
pid_t StartSetup(const std::string& scriptPath, const std::string& errPath) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("W32_SCRIPT", scriptPath.c_str(), 1);
        ::execl(LV_BUILD_DIR "/setup", LV_BUILD_DIR "/setup", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Starts `parallel` installers together on the machine and checks what they leave; `toRename`
// is the number of shipped files that are not in place yet, each renamed into place at least once.
void InstallTogether(const TestMachine& m, int parallel, int round, int toRename) {
    const std::string script = m.Root() + "/script.txt";
    WriteFile(script, InstallScript("C:\\Program Files", false));
    std::vector<pid_t> pids;
    for (int i = 0; i < parallel; ++i) pids.push_back(StartSetup(script, m.Root() + "/err" + std::to_string(i)));
    for (int i = 0; i < parallel; ++i)
        EXPECT_EQ(WaitExitCode(pids[i]), 0) << ReadFile(m.Root() + "/err" + std::to_string(i));

    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    EXPECT_EQ(TemporaryFiles(m), (std::map<std::string, int64_t>{}));
    EXPECT_EQ(TemporariesAnywhere(m), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;
    EXPECT_EQ(LinksOf(m), (std::vector<std::string>{std::string(kGroupDir) + "\\Lumivane.lnk",
                                                      std::string(kGroupDir) + "\\Read Me.lnk",
                                                      std::string(kGroupDir) + "\\Uninstall Lumivane.lnk",
                                                      std::string(kGroupDir) + "\\Visit our Web Site.lnk",
                                                      std::string(kStartupDir) + "\\Lumivane.lnk"}));
    // Each run's completion prompt, and no error box.
    auto boxes = m.TraceCalls("MessageBoxA");
    EXPECT_EQ(boxes.size(), size_t(parallel));
    for (const auto& b : boxes) EXPECT_NE(b.find("\"Installation succesfully terminated\""), std::string::npos) << b;
    // Which run wrote a file and which found it there differs from round to round.
    int renamed = 0, lost = 0;
    for (const auto& l : m.TraceCalls("MoveFileExA")) {
        if (l.find(".TMP\", \"C:\\\\") == std::string::npos || l.find(".lnk\"") != std::string::npos) continue;
        (l.find("\"ret\": 1") != std::string::npos ? renamed : lost)++;
    }
    // Each run sees its own renames at once and the other's once they are on the disk: a rename
    // may succeed in both, and the one whose group reaches the disk second drops its file there.
    EXPECT_GE(renamed, toRename) << "each file is renamed into place at least once";
    std::printf("  round %d: %d files renamed into place, %d written twice and dropped\n", round, renamed, lost);
}

int ParallelCount() {
    const char* setting = std::getenv("LV_PARALLEL");
    return setting && *setting ? std::atoi(setting) : 2;
}

}  // namespace

TEST(ConcurrentInstall, InstallersStartedTogetherAllComplete) {
    const int rounds = TrialCount(3);
    const int parallel = ParallelCount();
    std::printf("concurrent installs: %d rounds of %d installers (LV_TRIALS, LV_PARALLEL)\n", rounds, parallel);
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestMachine m;
        InstallTogether(m, parallel, round, 14);
        if (HasFatalFailure()) return;
    }
}

TEST(ConcurrentInstall, AKilledRunsTemporariesGoWhileInstallersRunTogether) {
    // A run killed at a random offset leaves its temporary files, named as the next runs name
    // theirs (~lv0001.TMP, ...); the installers started together then each remove what the killed
    // run left as they start, and never a file that one of them is writing.
    const int rounds = TrialCount(2);
    const int parallel = ParallelCount();
    const uint64_t seed = TrialSeed(20261216);
    std::printf("concurrent installs after a kill: %d rounds of %d installers, seed %llu\n", rounds, parallel,
                (unsigned long long)seed);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> offsets(0, ShippedTotal());
    for (int round = 1; round <= rounds; ++round) {
        const int64_t offset = offsets(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(offset) + " bytes");
        TestMachine m("fault = kill-after-bytes " + std::to_string(offset) + "\n");
        ASSERT_EQ(RunSetup(m, InstallScript("C:\\Program Files", false)).exitCode, -1);
        int inPlace = 0;
        for (const auto& f : kShippedFiles) inPlace += FileExists(HostPathOf(m, f)) ? 1 : 0;
        std::printf("  round %d: killed after %lld bytes, %d files in place, %zu temporary files left\n", round,
                    (long long)offset, inPlace, TemporaryFiles(m).size());
        WriteProfile(m, "");
        m.ClearTrace();
        InstallTogether(m, parallel, round, 14 - inPlace);
        if (HasFatalFailure()) return;
    }
}
