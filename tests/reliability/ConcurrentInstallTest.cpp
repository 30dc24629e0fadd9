// Installers started together on one machine with the same script: every one ends with exit
// code 0, the registry holds the right values, every file is the payload's byte for byte, no
// temporary file is left and the links are all there. LV_TRIALS rounds (LV_PARALLEL installers
// at once, 2 by default) in the long runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

TEST(ConcurrentInstall, InstallersStartedTogetherAllComplete) {
    const int rounds = TrialCount(3);
    const char* parallelSetting = std::getenv("LV_PARALLEL");
    const int parallel = parallelSetting && *parallelSetting ? std::atoi(parallelSetting) : 2;
    std::printf("concurrent installs: %d rounds of %d installers (LV_TRIALS, LV_PARALLEL)\n", rounds, parallel);
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestMachine m;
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
        EXPECT_EQ(renamed, 14) << "each file is renamed into place exactly once";
        std::printf("  round %d: %d files renamed into place, %d written twice and dropped\n", round, renamed, lost);
        if (HasFatalFailure()) return;
    }
}
