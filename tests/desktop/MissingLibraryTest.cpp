// A desktop whose client library is not on the machine: build/setup runs in a mount namespace of
// its own where the library's file is empty (/dev/null mounted over it), as on a machine that
// lacks it. With the X11 library gone the run says so in one line and goes on in the terminal, or
// with none when there is no terminal; with the Wayland libraries gone a session that has an X
// server too opens its windows there and says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Weston.h"
#include "XDisplay.h"
#include "support/TestMachine.h"

namespace {

using lvtest::XDisplay;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A wrapper that runs build/setup with these libraries hidden; empty when that cannot be done here.
std::string Hiding(const std::vector<std::string>& sonames, const std::string& dir) {
    if (Shell("unshare -m true >/dev/null 2>&1 && echo yes") != "yes\n") return "";
    std::string mounts;
    for (const auto& so : sonames) {
        std::string path = Shell("ldconfig -p | awk '$1 == \"" + so + "\" { print $NF; exit }'");
        if (path.empty()) return "";
        path.pop_back();
        mounts += "mount --bind /dev/null \"$(realpath " + path + ")\" && ";
    }
    std::string wrapper = dir + "/hide-libraries.sh";
    lvtest::WriteFile(wrapper, "#!/bin/sh\nexec unshare -m sh -c '" + mounts + "exec \"$0\"' " LV_BUILD_DIR "/setup\n");
    ::chmod(wrapper.c_str(), 0755);
    return wrapper;
}

class MissingLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    }
    lvtest::TestMachine m_;
};

TEST_F(MissingLibraryTest, NoX11LibraryAndNoTerminal) {
    std::string hide = Hiding({"libX11.so.6"}, m_.Root());
    if (hide.empty()) GTEST_SKIP() << "no mount namespace here";
    XDisplay x;
    ASSERT_TRUE(x.Ok());
    std::string out, err;
    int code = lvtest::RunProgram({hide}, {"W32_MACHINE=" + m_.Root(), "W32_TRACE=" + m_.TracePath(), "W32_SCRIPT=",
                                           "DISPLAY=" + x.Name(), "WAYLAND_DISPLAY="},
                                  &out, &err);
    EXPECT_EQ(code, 0) << err;
    EXPECT_NE(err.find("the X11 client library cannot be loaded"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(x.Windows().empty());
    EXPECT_FALSE(lvtest::DirExists(m_.Host("C:\\Program Files\\Corvandel")));
}

// In a terminal the dialogs come up there, after one line that says why there are no windows.
TEST_F(MissingLibraryTest, NoX11LibraryInATerminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::string hide = Hiding({"libX11.so.6"}, m_.Root());
    if (hide.empty()) GTEST_SKIP() << "no mount namespace here";
    XDisplay x;
    ASSERT_TRUE(x.Ok());
    std::string tmux = "tmux -L lvmissing-" + std::to_string(::getpid()) + " ";
    std::string script = m_.Root() + "/run.sh", errFile = m_.Root() + "/stderr.txt";
    lvtest::WriteFile(script, "export W32_SCRIPT= W32_FRONTEND= WAYLAND_DISPLAY= W32_MACHINE=" + m_.Root() +
                                  " W32_TRACE=" + m_.TracePath() + " DISPLAY=" + x.Name() + " TERM=xterm\n" + hide +
                                  " 2>" + errFile + "\necho EXIT=$?\nsleep 60\n");
    Shell(tmux + "-f /dev/null new-session -d -x 80 -y 24 'sh " + script + "'");
    std::string screen;
    for (int i = 0; i < 200 && screen.find("Lumivane Setup") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = Shell(tmux + "capture-pane -p -t 0");
    }
    EXPECT_NE(screen.find("Lumivane Setup"), std::string::npos) << screen;
    Shell(tmux + "send-keys -t 0 Escape");
    for (int i = 0; i < 200 && screen.find("EXIT=") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = Shell(tmux + "capture-pane -p -t 0");
    }
    Shell(tmux + "kill-server 2>/dev/null");
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    std::string err = lvtest::ReadFile(errFile);
    EXPECT_NE(err.find("the X11 client library cannot be loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("the dialogs are shown in the terminal"), std::string::npos) << err;
}

// A Wayland session's X server takes the windows when the Wayland libraries are missing.
TEST_F(MissingLibraryTest, NoWaylandLibrariesOpensOnX11) {
    if (!lvtest::HaveWeston()) GTEST_SKIP() << "weston is not installed";
    std::string hide = Hiding({"libwayland-client.so.0", "libxkbcommon.so.0"}, m_.Root());
    if (hide.empty()) GTEST_SKIP() << "no mount namespace here";
    XDisplay x;
    ASSERT_TRUE(x.Ok());
    lvtest::Weston weston(&x);
    ASSERT_TRUE(weston.Ok()) << weston.Log();
    std::string err = m_.Root() + "/stderr.txt";
    std::vector<std::string> env = weston.Env();
    // The wrapper started as DesktopRun starts build/setup: no terminal, no script.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", x.Name().c_str(), 1);
        ::setenv("W32_MACHINE", m_.Root().c_str(), 1);
        ::setenv("W32_TRACE", m_.TracePath().c_str(), 1);
        ::unsetenv("W32_SCRIPT");
        ::unsetenv("W32_FRONTEND");
        for (auto& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
        std::freopen("/dev/null", "r", stdin);
        std::freopen((m_.Root() + "/stdout.txt").c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        ::execl(hide.c_str(), hide.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    lvtest::XWin w;
    EXPECT_TRUE(x.WaitForWindow("Lumivane Setup", &w)) << lvtest::ReadFile(err);
    x.WaitForFocus(w.id, 2);
    x.Xdotool("key Escape");
    EXPECT_EQ(lvtest::WaitExitCode(pid), 0);
    std::string text = lvtest::ReadFile(err);
    EXPECT_NE(text.find("the Wayland display cannot be used (the Wayland client library cannot be loaded"), std::string::npos)
        << text;
}

}  // namespace
