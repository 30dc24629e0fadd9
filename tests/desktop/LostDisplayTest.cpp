// The display going away under a running build/setup: the X server or the Wayland compositor is
// killed while a dialog waits for input, or while files are being extracted. The run must end by
// itself soon after with exit code 1 (never hang or spin on a dead connection, never crash on
// the way out), saying why on standard error, and whatever stands under a final name must be a
// whole file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Weston.h"
#include "XDisplay.h"
#include "reliability/InstallChecks.h"
#include "support/TestMachine.h"

namespace {

using lvtest::DesktopRun;
using lvtest::Weston;
using lvtest::XDisplay;

struct LostCase {
    const char* name;
    bool wayland;     // the compositor goes; else the X server
    bool extracting;  // during the extraction; else at the welcome dialog
};

class LostDisplayTest : public ::testing::TestWithParam<LostCase> {};

bool Has(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

int Count(const lvtest::TestMachine& m, const std::string& needle) {
    int n = 0;
    for (const auto& l : m.TraceLines()) n += l.find(needle) != std::string::npos;
    return n;
}

// The final names that the trace shows a successful MoveFileExA into (the second argument of
// each call that returned 1), as paths of the machine.
std::vector<std::string> RenamedInto(const lvtest::TestMachine& m) {
    std::vector<std::string> names;
    for (const auto& l : m.TraceCalls("MoveFileExA")) {
        if (l.find("\"ret\": 1}") == std::string::npos) continue;
        size_t from = l.find("\", \"", l.find("\"args\": ["));
        if (from == std::string::npos) continue;
        std::string name;
        for (size_t i = from + 4; i < l.size() && l[i] != '"'; ++i) name += l[i] == '\\' ? l[++i] : l[i];
        names.push_back(name);
    }
    return names;
}

TEST_P(LostDisplayTest, RunEndsWithExitCodeOne) {
    const LostCase& c = GetParam();
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!Has(tool)) GTEST_SKIP() << tool << " is not installed";
    if (c.wayland && !lvtest::HaveWeston()) GTEST_SKIP() << "weston is not installed";
    // Slow writes keep the extraction going for many seconds.
    lvtest::TestMachine m(c.extracting ? "fault = slow-writes 150\n" : "");
    XDisplay x;
    ASSERT_TRUE(x.Ok());
    std::unique_ptr<Weston> weston;
    std::vector<std::string> env;
    if (c.wayland) {
        weston = std::make_unique<Weston>(&x);
        ASSERT_TRUE(weston->Ok()) << weston->Log();
        env = weston->Env();
        env.push_back("DISPLAY=");
    }
    DesktopRun run(x, m.Root(), m.TracePath(), env);
    ASSERT_TRUE(x.WaitFor([&] { return Count(m, "\"caption\": \"Lumivane Setup\"}") > 0 || !run.Running(); }))
        << run.Err();
    ASSERT_TRUE(run.Running()) << run.Err();
    if (c.extracting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x.Xdotool("key Return");
        // Some files written, not all.
        ASSERT_TRUE(x.WaitFor([&] { return !RenamedInto(m).empty() || !run.Running(); }, 60)) << run.Err();
        ASSERT_TRUE(run.Running()) << run.Err();
    }
    auto killed = std::chrono::steady_clock::now();
    if (c.wayland) weston->Kill();
    else x.KillServer();
    // The run is meant to end within a second or two; the deadline here only allows for a slow machine.
    int code = run.Wait(20);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    std::printf("  %s: ended %.2f s after the display went\n", c.name, seconds);
    EXPECT_EQ(code, 1) << run.Err();
    EXPECT_NE(run.Err().find("display connection was lost"), std::string::npos) << run.Err();
    EXPECT_EQ(lvtest::DamagedFiles(m), std::vector<std::string>{});
    // What the run completed before the display went is kept under its name.
    for (const std::string& name : RenamedInto(m)) EXPECT_TRUE(lvtest::FileExists(m.Host(name))) << name;
    if (!c.extracting) {
        EXPECT_FALSE(lvtest::DirExists(m.Host("C:\\Program Files\\Corvandel")));
    }
}

INSTANTIATE_TEST_SUITE_P(Lost, LostDisplayTest,
                         ::testing::Values(LostCase{"XServerAtTheWelcomeDialog", false, false},
                                           LostCase{"XServerDuringTheExtraction", false, true},
                                           LostCase{"CompositorAtTheWelcomeDialog", true, false},
                                           LostCase{"CompositorDuringTheExtraction", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
