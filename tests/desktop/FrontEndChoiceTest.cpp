// How build/setup chooses its front end when it cannot show windows: a forced front end that
// cannot start, or a display that does not open, leaves the run with no front end: the reason on
// standard error, no dialog, exit code 0 and nothing installed. A script beats a display.
#include <gtest/gtest.h>

#include "XDisplay.h"
#include "support/TestMachine.h"

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<std::string> env;
    const char* reason;  // expected on standard error
};

class FrontEndChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FrontEndChoiceTest, SaysWhyAndEndsAsWithNoFrontEnd) {
    lvtest::TestMachine m;
    std::string out, err;
    std::vector<std::string> env = {"W32_MACHINE=" + m.Root(), "W32_TRACE=" + m.TracePath(), "W32_SCRIPT="};
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    int code = lvtest::RunProgram({LV_BUILD_DIR "/setup"}, env, &out, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
    EXPECT_FALSE(lvtest::DirExists(m.Host("C:\\Program Files\\Corvandel")));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, FrontEndChoiceTest,
    ::testing::Values(ChoiceCase{"DesktopForcedWithoutDisplay", {"W32_FRONTEND=desktop"}, "cannot be opened"},
                      ChoiceCase{"DisplayThatDoesNotOpen", {"DISPLAY=:31999"}, "not a terminal"},
                      ChoiceCase{"TerminalForcedWithoutTerminal", {"W32_FRONTEND=terminal", "DISPLAY=:31999"},
                                 "standard input and output are not a terminal"},
                      ChoiceCase{"UnknownFrontEnd", {"W32_FRONTEND=curses"}, "W32_FRONTEND names no front end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrontEndChoice, ScriptComesBeforeTheDisplay) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    lvtest::TestMachine m;
    lvtest::XDisplay x;
    ASSERT_TRUE(x.Ok());
    lvtest::WriteFile(m.Root() + "/script.txt", "expect dialog \"Lumivane Setup\"\nclick cancel\n");
    lvtest::DesktopRun run(x, m.Root(), m.TracePath(), {"W32_SCRIPT=" + m.Root() + "/script.txt"});
    // Had the display been chosen, the welcome dialog would wait there for a user who never comes.
    if (!x.WaitFor([&] { return !run.Running(); }, 60)) {
        std::string shown;
        for (const lvtest::XWin& w : x.Windows()) shown += " \"" + w.title + "\"";
        FAIL() << "setup still runs 60 s after it started with a script that cancels at once; windows on the display:"
               << (shown.empty() ? " none" : shown) << "; standard error: " << run.Err();
    }
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    int scripted = 0;
    for (const auto& l : m.TraceLines()) scripted += l.find("\"name\": \"script\"") != std::string::npos;
    EXPECT_EQ(scripted, 1);
}

// The display's libraries are loaded when a display is there, never linked: a machine without
// them starts the installer all the same.
TEST(FrontEndChoice, NoDisplayLibraryIsLinked) {
    std::string out, err;
    ASSERT_EQ(lvtest::RunProgram({"/usr/bin/readelf", "-d", LV_BUILD_DIR "/setup"}, {}, &out, &err), 0) << err;
    ASSERT_NE(out.find("(NEEDED)"), std::string::npos) << out;
    for (const char* lib : {"libX11", "libxcb", "libwayland", "libxkbcommon", "libSDL", "libdecor"})
        EXPECT_EQ(out.find(lib), std::string::npos) << lib << " is linked:\n" << out;
}

}  // namespace
