// The fault sweep: the Nth host call of a whole install fails, for N = 1, 2, ... until the
// install makes fewer calls than N, with each kind of failure (no space, I/O error, permission),
// through the machine's "fail-call N KIND" fault. Every run ends with the error box or in one of
// the silent ways the program has (the welcome dialog not made: the run ends with code 0; a
// failure in the registry or shortcut stage: skipped), never with a crash; no file under a final
// name differs from the payload; a run that got past the welcome dialog and ends with code 0 has
// every file in place; and a second run without the fault completes the install.
//
// The suite takes every call up to 8 and then every LV_SWEEP_STEP-th call (default 41, from an
// offset drawn from LV_SEED); scripts/reliability/run-trials.sh sets LV_SWEEP_STEP=1: every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "InstallChecks.h"

using namespace lvtest;

namespace {

enum class Outcome { ErrorBox, NoWelcome, Completed, Beyond };

bool HasLine(const TestMachine& m, const std::string& start) {
    for (const auto& l : m.TraceLines())
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

bool ShowedErrorBox(const TestMachine& m) {
    for (const auto& l : m.TraceCalls("MessageBoxA"))
        if (l.find("\"Application Error\"") != std::string::npos) return true;
    return false;
}

void ExpectInstalled(const TestMachine& m) {
    EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    std::string why;
    EXPECT_TRUE(RegistryComplete(kInstallDir, &why)) << why;
    EXPECT_EQ(LinksOf(m).size(), 5u);
}

Outcome SweepRun(const std::string& kind, long long n) {
    SCOPED_TRACE("fail-call " + std::to_string(n) + " " + kind);
    TestMachine m;  // provisioned here, without the fault
    WriteProfile(m, "fault = fail-call " + std::to_string(n) + " " + kind + "\n");
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    const bool hit = HasLine(m, "{\"event\": \"fault\", \"name\": \"fail-call\"");
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exit " << r.exitCode << "; stderr: " << r.err;
    EXPECT_EQ(DamagedFiles(m), std::vector<std::string>{});
    Outcome outcome = Outcome::Beyond;
    if (r.exitCode == 1) {
        EXPECT_TRUE(ShowedErrorBox(m)) << "exit 1 without the error box; stderr: " << r.err;
        outcome = Outcome::ErrorBox;
    } else if (r.exitCode == 0 && HasLine(m, "{\"fn\": \"DialogBoxParamA\", \"args\": [4194304, \"DialogBoxWellcome\", null, 0], \"ret\": -1}")) {
        EXPECT_EQ(MissingFiles(m).size(), 14u);  // the run ended before it began
        outcome = Outcome::NoWelcome;
    } else if (r.exitCode == 0) {
        // Past the welcome dialog, code 0 means every file is in place; the registry and the
        // shortcuts may lack what failed, silently.
        EXPECT_EQ(MissingFiles(m), std::vector<std::string>{});
        outcome = Outcome::Completed;
    }
    if (!hit) {
        EXPECT_EQ(r.exitCode, 0) << "no call failed, yet: " << r.err;
        return Outcome::Beyond;
    }

    WriteProfile(m, "");
    SetupRun second = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    ExpectInstalled(m);
    return outcome;
}

void Sweep(const std::string& kind) {
    const char* stepText = std::getenv("LV_SWEEP_STEP");
    const long long step = stepText && *stepText ? std::max(1LL, std::atoll(stepText)) : 41;
    std::mt19937_64 random(TrialSeed(1313) + std::hash<std::string>()(kind));
    long long n = 1, runs = 0, boxes = 0, noWelcome = 0, completed = 0;
    const long long offset = step > 1 ? 9 + (long long)(random() % uint64_t(step)) : 9;
    for (;;) {
        Outcome o = SweepRun(kind, n);
        ++runs;
        if (o == Outcome::Beyond) break;
        (o == Outcome::ErrorBox ? boxes : o == Outcome::NoWelcome ? noWelcome : completed)++;
        if (::testing::Test::HasFailure()) break;
        n = n < 8 ? n + 1 : n == 8 ? offset : n + step;
    }
    std::printf("fault sweep: %s: the install makes fewer than %lld such calls; %lld runs (every call up to 8, then "
                "every %lld-th): %lld error boxes, %lld ended without the welcome dialog, %lld went on past the failure; every "
                "second run completed\n",
                kind.c_str(), n, runs, step, boxes, noWelcome, completed);
}

class FaultSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(FaultSweep, EveryFailedCallEndsCleanAndASecondRunCompletes) { Sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep, ::testing::Values("disk-full", "io-error", "access-denied"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string s = info.param;
                             s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
                             return s;
                         });

}  // namespace
