// A profile's host faults are read strictly: a fault whose argument is not what it takes stops
// the program before any window, with one line naming the profile file, instead of acting on a
// guess (an unreadable "abc" is not a kill at the first byte).
#include <gtest/gtest.h>

#include <algorithm>

#include "InstallChecks.h"

using namespace lvtest;

namespace {

struct BadFault {
    const char* line;
    const char* says;  // what the one line must name
};

class FaultProfileTest : public ::testing::TestWithParam<BadFault> {};

TEST_P(FaultProfileTest, IsRefusedBeforeAnyWindow) {
    TestMachine m;  // opened and provisioned here with no faults; the program reads the new profile
    WriteProfile(m, std::string("codepage = 1252\n") + GetParam().line + "\n");
    SetupRun r = RunSetup(m, InstallScript("C:\\Program Files", false));
    EXPECT_EQ(r.exitCode, 1) << "stderr: " << r.err;  // not killed (-1), not installed (0)
    EXPECT_NE(r.err.find(m.Root() + "/profile.ini line 2: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(m.TraceCalls("CreateDialogParamA").empty());
    EXPECT_TRUE(m.TraceCalls("DialogBoxParamA").empty());
    EXPECT_EQ(MissingFiles(m).size(), 14u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultProfileTest,
    ::testing::Values(BadFault{"fault = kill-after-bytes abc", "fault kill-after-bytes needs a number of bytes"},
                      BadFault{"fault = kill-after-bytes", "fault kill-after-bytes needs a number of bytes"},
                      BadFault{"fault = kill-after-bytes 12k", "'12k'"},
                      BadFault{"fault = disk-full-after -1", "fault disk-full-after needs a number of bytes"},
                      BadFault{"fault = disk-full-after 99999999999999999999", "fault disk-full-after"},
                      BadFault{"fault = fail-call 0 io-error", "fault fail-call needs a call number from 1"},
                      BadFault{"fault = fail-call 3 sideways", "needs a kind: disk-full, io-error or access-denied"},
                      BadFault{"fault = fail-call 3", "needs a kind"},
                      BadFault{"fault = no-sync please", "fault no-sync takes no argument"}),
    [](const ::testing::TestParamInfo<BadFault>& info) { return "Line" + std::to_string(info.index); });

}  // namespace
