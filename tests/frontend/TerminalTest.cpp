// The terminal front end in a real terminal: build/setup runs in a tmux pane of 80 x 24, is
// answered with keystrokes, and the pane is read with capture-pane. The terminal must be given
// back after a normal end and after SIGTERM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/TestMachine.h"

namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        base_ = "lvtest-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    }
    std::string Tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }
    // Each start gets a tmux server of its own: a server just killed may still hold its socket.
    void Start(const std::string& command) {
        socket_ = base_ + "-" + std::to_string(++starts_);
        std::string script = machine_.Root() + "/run.sh";
        lvtest::WriteFile(script, "export W32_SCRIPT= W32_MACHINE=" + machine_.Root() + " W32_TRACE=" + machine_.TracePath() +
                                      " TERM=screen LANG=C.UTF-8 LC_ALL=C.UTF-8\n" + command + "\necho EXIT=$?\nsleep 120\n");
        Shell(Tmux("-f /dev/null new-session -d -x 80 -y 24 'sh " + script + "'"));
    }
    std::string Screen() const { return Shell(Tmux("capture-pane -p -t 0")); }
    // Waits until the pane shows `text`; answers the last picture.
    std::string WaitFor(const std::string& text, int seconds = 20) const {
        std::string picture;
        for (int i = 0; i < seconds * 10; ++i) {
            picture = Screen();
            if (picture.find(text) != std::string::npos) return picture;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << picture;
        return picture;
    }
    void Keys(const std::string& keys) const { Shell(Tmux("send-keys -t 0 " + keys)); }
    std::string PaneFlag(const std::string& flag) const { return Shell(Tmux("display -p -t 0 '#{" + flag + "}'")); }

    lvtest::TestMachine machine_;
    std::string base_;
    std::string socket_;
    int starts_ = 0;
};

TEST_F(TerminalTest, InstallsWithKeystrokesAndGivesTheTerminalBack) {
    Start(LV_BUILD_DIR "/setup");
    std::string welcome = WaitFor("C:\\Program Files");
    for (const char* text : {"Lumivane Setup", "Please, read file_id.diz and readme.txt files to additional information.",
                             "Program Files Path:", "Browse", "Ok", "Cancel"})
        EXPECT_NE(welcome.find(text), std::string::npos) << text << "\n" << welcome;
    EXPECT_EQ(PaneFlag("alternate_on"), "1\n");
    // Clear the field, type another folder, and press Enter for Ok.
    Keys("End");
    for (int i = 0; i < 16; ++i) Keys("BSpace");
    Keys("-l 'C:\\Apps'");
    WaitFor("[C:\\Apps");
    Keys("Enter");
    std::string prompt = WaitFor("Installation succesfully terminated");
    EXPECT_NE(prompt.find("Want you run Lumivane immediatelly?"), std::string::npos) << prompt;
    Keys("Tab");
    Keys("Enter");  // No
    std::string after = WaitFor("EXIT=0");
    EXPECT_EQ(PaneFlag("alternate_on"), "0\n") << after;
    EXPECT_EQ(PaneFlag("cursor_flag"), "1\n");
    EXPECT_TRUE(lvtest::FileExists(machine_.Host("C:\\Apps\\Corvandel\\Lumivane\\lv.exe")));
}

TEST_F(TerminalTest, EscapeCancelsAndSigtermRestoresTheTerminal) {
    std::string pidFile = machine_.Root() + "/pid";
    Start("sh -c 'echo $$ > " + pidFile + "; exec " LV_BUILD_DIR "/setup'");
    WaitFor("Lumivane Setup");
    Keys("Escape");
    WaitFor("EXIT=0");
    EXPECT_EQ(PaneFlag("alternate_on"), "0\n");
    EXPECT_FALSE(lvtest::DirExists(machine_.Host("C:\\Program Files\\Corvandel")));

    Shell(Tmux("kill-server"));
    Start("sh -c 'echo $$ > " + pidFile + "; exec " LV_BUILD_DIR "/setup'");
    WaitFor("Lumivane Setup");
    std::string pid = lvtest::ReadFile(pidFile);
    ASSERT_FALSE(pid.empty());
    Shell("kill -TERM " + pid);
    WaitFor("EXIT=143");
    EXPECT_EQ(PaneFlag("alternate_on"), "0\n");
}

}  // namespace
