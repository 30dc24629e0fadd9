// The terminal front end in a real terminal: build/setup runs in a tmux pane (80 x 24 unless a
// test says otherwise), is answered with keystrokes, pastes and mouse reports, and the pane is read
// with capture-pane. The terminal must be given back after a normal end, after the error box and
// after SIGTERM; terminals that cannot show a dialog, or are too small for one, are never acted on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <regex>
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

// The pane: its size, TERM (empty: unset) and further shell lines run before the program.
struct Pane {
    int cols = 80, rows = 24;
    std::string term = "screen";
    std::string env;
};

// Cells of a UTF-8 line as the terminal counts them.
int Cells(const std::string& utf8) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::mbstate_t st{};
    int cells = 0;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end) {
        wchar_t wc;
        size_t n = std::mbrtowc(&wc, p, size_t(end - p), &st);
        if (n == 0 || n > size_t(end - p)) break;
        int w = ::wcwidth(wc);
        cells += w < 0 ? 1 : w;
        p += n;
    }
    return cells;
}

std::vector<std::string> Lines(const std::string& picture) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(picture.substr(start, nl - start));
    return lines;
}

// A folder for LOCPATH with a Latin-1 locale, made once with localedef; empty when it cannot be made.
std::string Latin1Locales() {
    std::string dir = LV_BUILD_DIR "/test-locales";
    std::string name = "/en_US.ISO-8859-1";
    if (lvtest::DirExists(dir + name)) return dir;
    std::string tmp = dir + ".tmp" + std::to_string(::getpid());
    Shell("mkdir -p " + tmp + " " + dir + " && localedef -i en_US -f ISO-8859-1 " + tmp + name +
          " >/dev/null 2>&1; mv -T " + tmp + name + " " + dir + name + " 2>/dev/null; rm -rf " + tmp);
    return lvtest::DirExists(dir + name) ? dir : "";
}

class TerminalTest : public ::testing::Test {
protected:
    explicit TerminalTest(const std::string& profile = "") : machine_(profile) {}
    void SetUp() override {
        if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        base_ = "lvtest-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    }
    std::string Tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }
    // Each start gets a tmux server of its own: a server just killed may still hold its socket.
    void Start(const std::string& command, const Pane& pane = Pane()) {
        socket_ = base_ + "-" + std::to_string(++starts_);
        std::string script = machine_.Root() + "/run.sh";
        std::string term = pane.term.empty() ? "\nunset TERM" : " TERM=" + pane.term;
        lvtest::WriteFile(script, "export W32_SCRIPT= W32_MACHINE=" + machine_.Root() + " W32_TRACE=" + machine_.TracePath() +
                                      " LANG=C.UTF-8 LC_ALL=C.UTF-8" + term + "\n" + pane.env + "\n" + command +
                                      "\necho EXIT=$?\nsleep 120\n");
        Shell(Tmux("-f /dev/null new-session -d -x " + std::to_string(pane.cols) + " -y " + std::to_string(pane.rows) +
                   " 'sh " + script + "'"));
    }
    // The picture with its attributes as escape sequences.
    std::string Styled() const { return Shell(Tmux("capture-pane -p -e -t 0")); }
    // Where a text first shows on the pane: its cell column and row, or -1, -1.
    std::pair<int, int> Find(const std::string& text) const {
        std::vector<std::string> lines = Lines(Screen());
        for (size_t r = 0; r < lines.size(); ++r) {
            size_t at = lines[r].find(text);
            if (at != std::string::npos) return {Cells(lines[r].substr(0, at)), int(r)};
        }
        return {-1, -1};
    }
    // The mouse as an xterm reports it (X10 encoding): button 0 down, or up, at a cell. After a
    // press, waits until the program has taken it (its cursor moved to `cursorCol`), so that the
    // press and the release are read apart as a hand makes them.
    void Mouse(bool down, int col, int row, int cursorCol = -1) const {
        char hex[64];
        std::snprintf(hex, sizeof hex, "1b 5b 4d %02x %02x %02x", down ? 32 : 35, 33 + col, 33 + row);
        Shell(Tmux("send-keys -t 0 -H " + std::string(hex)));
        for (int i = 0; cursorCol >= 0 && i < 200 && PaneFlag("cursor_x") != std::to_string(cursorCol) + "\n"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void Paste(const std::string& text) const {
        std::string file = machine_.Root() + "/paste.txt";
        lvtest::WriteFile(file, text);
        Shell(Tmux("load-buffer " + file));
        Shell(Tmux("paste-buffer -p -t 0"));
    }
    bool Installed(const std::string& folder = "C:\\Program Files") const {
        return lvtest::DirExists(machine_.Host(folder + "\\Corvandel"));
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
    // Waits until a pane flag has a value; answers whether it came.
    bool FlagBecomes(const std::string& flag, const std::string& value, int seconds = 20) const {
        for (int i = 0; i < seconds * 20; ++i) {
            if (PaneFlag(flag) == value + "\n") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << flag << " never became " << value << ":\n" << Screen();
        return false;
    }
    // An interactive shell with job control in the pane, with the machine's settings exported.
    void StartShell() {
        socket_ = base_ + "-" + std::to_string(++starts_);
        Shell(Tmux("-f /dev/null new-session -d -x 80 -y 24 'env W32_SCRIPT= W32_MACHINE=" + machine_.Root() +
                   " LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen PS1=\"$ \" bash --norc --noprofile -i'"));
    }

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

TEST_F(TerminalTest, AfterCtrlZAndFgTheTerminalIsTakenAgainAndAPastePressesNothing) {
    StartShell();
    Keys("-l '" LV_BUILD_DIR "/setup'");
    Keys("Enter");
    WaitFor("C:\\Program Files");
    std::string modes[] = {"alternate_on", "keypad_cursor_flag", "mouse_standard_flag"};
    for (const std::string& m : modes) EXPECT_EQ(PaneFlag(m), "1\n") << m;
    // Stopped: the shell has the terminal as it was.
    Keys("C-z");
    WaitFor("Stopped");
    for (const std::string& m : modes) FlagBecomes(m, "0");
    EXPECT_EQ(PaneFlag("cursor_flag"), "1\n");
    // fg: the shell turns bracketed paste off while it runs the job; every mode comes back and the
    // dialog is drawn whole again.
    Keys("-l fg");
    Keys("Enter");
    for (const std::string& m : modes) FlagBecomes(m, "1");
    std::string picture = WaitFor("[C:\\Program Files ");
    for (const char* text : {"Lumivane Setup", "Please, read file_id.diz", "Cancel"})
        EXPECT_NE(picture.find(text), std::string::npos) << text << "\n" << picture;
    Paste("C:\\Pasted\n");
    WaitFor("[C:\\Pasted ");
    Keys("Escape");
    FlagBecomes("alternate_on", "0");
    Keys("-l 'echo DONE=$?'");
    Keys("Enter");
    WaitFor("DONE=0");
    EXPECT_FALSE(Installed("C:\\Pasted"));
    EXPECT_FALSE(Installed());
}

// Every way a signal gives the terminal back runs only what is safe in a signal handler: the
// program runs with a probe preloaded that reports calls of malloc, stdio and ncurses made from a
// handler. The terminal is given back and the process ends by the signal (or, stopped, waits to
// be continued and then takes the terminal again).
struct SignalCase {
    const char* name;
    const char* signal;
    int exitCode;  // 0: the process is continued and then ended with Escape
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalSignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalSignalTest, HandlersOnlyDoWhatIsSafeInAHandler) {
#ifdef LV_SANITIZED
    GTEST_SKIP() << "the sanitizers' run time must be the first library loaded";
#endif
    const SignalCase& c = GetParam();
    std::string pidFile = machine_.Root() + "/pid", report = machine_.Root() + "/unsafe";
    Pane pane;
    pane.env = "export LD_PRELOAD=" LV_BUILD_DIR "/libsignalprobe.so LV_SIGNAL_PROBE=" + report;
    Start("sh -c 'echo $$ > " + pidFile + "; exec " LV_BUILD_DIR "/setup'", pane);
    WaitFor("C:\\Program Files");
    // An error box, so that there is text to keep for standard error.
    Keys("-l 'Q:\\Apps'");
    Keys("Enter");
    WaitFor("Application Error");
    std::string pid = lvtest::ReadFile(pidFile);
    ASSERT_FALSE(pid.empty());
    Shell(std::string("kill -") + c.signal + " " + pid);
    FlagBecomes("alternate_on", "0");
    EXPECT_EQ(PaneFlag("cursor_flag"), "1\n");
    if (c.exitCode == 0) {
        EXPECT_EQ(Screen().find("EXIT="), std::string::npos);
        Shell("kill -CONT " + pid);
        FlagBecomes("alternate_on", "1");
        WaitFor("Application Error");
        Keys("Enter");
        WaitFor("EXIT=1");
    } else {
        std::string after = WaitFor("EXIT=" + std::to_string(c.exitCode));
        EXPECT_NE(after.find("Application Error: Exception EFCreateError"), std::string::npos) << after;
    }
    std::string unsafe = lvtest::ReadFile(report);
    EXPECT_TRUE(unsafe.empty()) << "called from a signal handler:\n" << unsafe;
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SignalCase{"Term", "TERM", 143}, SignalCase{"Hangup", "HUP", 129},
                                           SignalCase{"Interrupt", "INT", 130}, SignalCase{"Stop", "TSTP", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, TypingReplacesTheFolderAndTheMousePlacesTheCaretAndActsOnRelease) {
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    // The field has its whole text selected: typing replaces the default folder.
    Keys("-l 'D:\\Apps'");
    WaitFor("[D:\\Apps ");
    // A click before "Apps" puts the caret there.
    auto [col, row] = Find("Apps ");
    ASSERT_GE(col, 0);
    Mouse(true, col, row, col);
    Mouse(false, col, row);
    Keys("-l 'My'");
    WaitFor("[D:\\MyApps ");
    // Cancel pressed and released elsewhere does nothing; the dialog still takes typing.
    auto cancel = Find("Cancel      ]");  // the button, not the text that names it
    ASSERT_GE(cancel.first, 0);
    Mouse(true, cancel.first + 1, cancel.second);
    Mouse(false, col, row);
    Keys("M-p");
    Keys("-l 'E:\\'");
    WaitFor("[E:\\ ");
    Mouse(true, cancel.first + 1, cancel.second);
    Mouse(false, cancel.first + 2, cancel.second);
    WaitFor("EXIT=0");
    EXPECT_FALSE(Installed());
    EXPECT_FALSE(Installed("E:"));
}

TEST_F(TerminalTest, APasteIsTextAndItsLineBreakPressesNothing) {
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    Paste("D:\\Apps\n");
    WaitFor("[D:\\Apps ");
    Paste("\\Lumi\r\nvane\n");
    WaitFor("[D:\\Apps\\Lumi ");
    EXPECT_EQ(Screen().find("EXIT="), std::string::npos);
    Keys("Escape");
    WaitFor("EXIT=0");
    EXPECT_FALSE(Installed("D:"));
    EXPECT_FALSE(Installed());
}

// Keys that the terminal description lacks (vt100 has no Home, End, Delete or Shift+Tab; tmux sends
// Home and End as VT sequences that xterm's description does not list), and Alt sent as the eighth bit.
class TerminalKeysTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalKeysTest, CommonSequencesWorkWhateverTermSays) {
    Pane pane;
    pane.term = GetParam();
    Start(LV_BUILD_DIR "/setup", pane);
    WaitFor("C:\\Program Files");
    Keys("Home");
    Keys("Delete");
    Keys("End");
    Keys("-l Z");
    WaitFor("[:\\Program FilesZ ");
    Keys("BTab");  // Shift+Tab: from the field back to Cancel
    Keys("-H c3 a2");  // U+00E2: Alt+B sent as a meta character, outside a field a mnemonic
    WaitFor("Browse for Folder");
    Keys("Escape");
    WaitFor("[:\\Program FilesZ ");
    Keys("Escape");
    WaitFor("EXIT=0");
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalKeysTest, ::testing::Values("vt100", "xterm"));

struct RefusedCase {
    const char* name;
    const char* term;  // empty: unset
    const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TerminalRefusedTest : public TerminalTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TerminalRefusedTest, NothingIsDoneOnADialogThatCannotBeSeen) {
    Pane pane;
    pane.term = GetParam().term;
    Start(LV_BUILD_DIR "/setup", pane);
    Keys("Enter");
    Keys("Enter");
    std::string picture = WaitFor("EXIT=");
    EXPECT_NE(picture.find(GetParam().reason), std::string::npos) << picture;
    EXPECT_FALSE(Installed()) << picture;
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TerminalRefusedTest,
    ::testing::Values(RefusedCase{"Dumb", "dumb", "(TERM=dumb) cannot place its cursor"},
                      RefusedCase{"Unset", "", "TERM is not set"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, ATooSmallTerminalShowsTheSizeNeededAndTakesNoInput) {
    Pane pane;
    pane.cols = 60;
    pane.rows = 20;
    Start(LV_BUILD_DIR "/setup", pane);
    WaitFor("80x17 cells; this one is 60x20");
    Keys("Enter");
    Shell(Tmux("resize-window -t 0 -x 40 -y 12"));
    WaitFor("40x12");
    Keys("Enter");
    Keys("Space");
    Shell(Tmux("resize-window -t 0 -x 80 -y 24"));
    // The whole dialog comes into view, with the field untouched by the keys.
    std::string picture = WaitFor("[C:\\Program Files ");
    for (const char* text : {"Lumivane Setup", "Please, read file_id.diz", "Ok", "Cancel", "\u2514\u2500\u2500\u2500"})
        EXPECT_NE(picture.find(text), std::string::npos) << text << "\n" << picture;
    EXPECT_FALSE(Installed());
    Keys("Escape");
    WaitFor("EXIT=0");
    EXPECT_FALSE(Installed());
}

TEST_F(TerminalTest, TheErrorBoxStaysOnStandardErrorAfterTheTerminalIsGivenBack) {
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    Keys("-l 'Q:\\Apps'");  // a drive the machine does not have
    Keys("Enter");
    WaitFor("Application Error");
    Keys("Enter");
    std::string after = WaitFor("EXIT=1");
    EXPECT_NE(after.find("Application Error: Exception EFCreateError in module setup at "), std::string::npos) << after;
    EXPECT_NE(after.find("Cannot create file Q:\\Apps\\Corvandel\\Lumivane\\"), std::string::npos) << after;
    EXPECT_EQ(PaneFlag("alternate_on"), "0\n");
}

// Mnemonics where underline does not combine with colour (the Linux console), and disabled buttons
// with and without colour on an eight-colour terminal.
struct LookCase {
    const char* name;
    const char* term;
    const char* env;
    const char* keys;     // to reach the picture
    const char* waitFor;
    const char* styled;   // a pattern of what capture-pane -e shows
};
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.name; }

class TerminalLookTest : public TerminalTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(TerminalLookTest, AttributesTheTerminalCanShow) {
    const LookCase& c = GetParam();
    Pane pane;
    pane.term = c.term;
    pane.env = c.env;
    Start(LV_BUILD_DIR "/setup", pane);
    WaitFor("C:\\Program Files");
    if (*c.keys) Keys(c.keys);
    WaitFor(c.waitFor);
    std::string styled = Styled();
    EXPECT_TRUE(std::regex_search(styled, std::regex(c.styled))) << c.styled << "\n" << styled;
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TerminalLookTest,
    ::testing::Values(LookCase{"MnemonicUnderlined", "screen", "", "", "Browse", "\x1b\\[4mB"},
                      LookCase{"MnemonicInColourOnTheLinuxConsole", "linux", "", "", "Browse", "\x1b\\[31mB"},
                      LookCase{"DisabledDimInColour", "screen", "", "M-b Home", "\u2502>- Desktop", "\x1b\\[2m\\( +OK +\\)"},
                      LookCase{"DisabledDimWithoutColour", "screen", "export NO_COLOR=1", "M-b Home", "\u2502>- Desktop",
                               "\x1b\\[2m\\( +OK +\\)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalTest, ALatin1TerminalShowsLatin1Characters) {
    std::string locales = Latin1Locales();
    if (locales.empty()) GTEST_SKIP() << "no Latin-1 locale can be made (localedef, the locales package)";
    Pane pane;
    pane.env = "export LOCPATH=" + locales + " LANG=en_US.ISO-8859-1 LC_ALL=en_US.ISO-8859-1";
    Start(LV_BUILD_DIR "/setup", pane);
    std::string raw = machine_.Root() + "/output";
    Shell(Tmux("pipe-pane -O -t 0 'cat > " + raw + "'"));
    WaitFor("C:\\Program Files");
    Keys("-l Soci");
    Keys("-H e9");  // \u00e9 in Latin-1
    Keys("-l t");
    Keys("-H e9");
    // tmux reads its panes as UTF-8 and drops the lone Latin-1 bytes, so the pane shows "Socit"
    // where "Soci?t?" would be shown if the program did not send them; the bytes themselves are in
    // what the program wrote.
    WaitFor("[Socit ");
    std::string bytes = lvtest::ReadFile(raw);
    EXPECT_GE(std::count(bytes.begin(), bytes.end(), '\xe9'), 2) << bytes;
    Keys("Escape");
    WaitFor("EXIT=0");
}

// Bytes that make no character in the terminal's encoding are dropped at once, or taken as Alt
// with the key where the terminal sends Alt as the eighth bit; the keys after them are read.
struct ByteCase {
    const char* name;
    const char* env;
    std::vector<const char*> keys;  // tmux send-keys arguments, one call each
    const char* shows;
    bool inBrowser = false;  // Escape closes the browser first
};
void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

class TerminalBytesTest : public TerminalTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(TerminalBytesTest, AnUndecodableByteSwallowsNoKeys) {
    const ByteCase& c = GetParam();
    Pane pane;
    pane.env = c.env;
    Start(LV_BUILD_DIR "/setup", pane);
    WaitFor("C:\\Program Files");
    for (const char* k : c.keys) Keys(k);
    WaitFor(c.shows);
    if (c.inBrowser) {
        Keys("Escape");
        WaitFor("[C:\\Program Files ");
    }
    Keys("Escape");
    WaitFor("EXIT=0");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TerminalBytesTest,
    ::testing::Values(
        // The C locale: 0xE2 is Alt+B sent as the eighth bit (from Cancel: the browser opens) ...
        ByteCase{"CLocaleEightBitAltB", "export LANG=C LC_ALL=C", {"BTab", "-H e2"}, "Browse for Folder", true},
        // ... and in the field a stray byte, dropped; typed UTF-8 is read as one character.
        ByteCase{"CLocaleStrayByteInTheField", "export LANG=C LC_ALL=C", {"-H e2", "-l Q"}, "[Q "},
        ByteCase{"CLocaleTypedUtf8", "export LANG=C LC_ALL=C", {"-H c3 a9", "-l x"}, "[?x "},
        // UTF-8: a lead byte without its continuation, and a byte that never starts a character.
        ByteCase{"Utf8LoneLeadByte", "", {"-H e9", "-l Q"}, "[Q "},
        ByteCase{"Utf8ByteFF", "", {"-H ff", "-l Q"}, "[Q "},
        ByteCase{"Utf8LeadByteThenAKey", "", {"-H e9", "End", "-l Q"}, "[C:\\Program FilesQ "}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder tree: '+' only on folders with subfolders, Backspace to the parent, a double-click on
// a name opens its branch.
TEST_F(TerminalTest, TheTreeMarksOnlyFoldersWithSubfoldersAndOpensOnADoubleClick) {
    lvtest::MakeDirs(machine_.Root() + "/drive_c/Empty");
    lvtest::MakeDirs(machine_.Root() + "/drive_c/Full/Inside");
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    Keys("M-b");
    std::string tree = WaitFor("Browse for Folder");
    EXPECT_NE(tree.find("       Empty "), std::string::npos) << tree;
    EXPECT_EQ(tree.find("+ Empty"), std::string::npos) << tree;
    EXPECT_NE(tree.find("+ Full "), std::string::npos) << tree;
    // Backspace: from Program Files to the drive.
    Keys("BSpace");
    WaitFor(">    - Local Disk (C:)");
    // A double-click on the name "Full" opens it (a single click only selects).
    auto full = Find("Full ");
    ASSERT_GE(full.first, 0);
    Mouse(true, full.first + 1, full.second);
    Mouse(false, full.first + 1, full.second);
    Mouse(true, full.first + 1, full.second);
    Mouse(false, full.first + 1, full.second);
    std::string open = WaitFor("- Full ");
    EXPECT_NE(open.find("  Inside "), std::string::npos) << open;
    EXPECT_EQ(open.find("+ Inside"), std::string::npos) << open;
    Keys("Escape");
    WaitFor("[C:\\Program Files ");
    Keys("Escape");
    WaitFor("EXIT=0");
}

// A console screen reader reads where the terminal's cursor is: it sits on the focused control
// (the field's caret, the focused button's name, the selected folder's name).
TEST_F(TerminalTest, TheCursorSitsOnTheFocusedControl) {
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    auto cursor = [&] {
        return std::make_pair(std::stoi(PaneFlag("cursor_x")), std::stoi(PaneFlag("cursor_y")));
    };
    auto field = Find("[C:\\Program Files");
    Keys("End");  // the caret after the text
    for (int i = 0; i < 100 && cursor().first != field.first + 17; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(cursor(), std::make_pair(field.first + 17, field.second));
    EXPECT_EQ(PaneFlag("cursor_flag"), "1\n");
    Keys("Tab");
    WaitFor(">Browse<");
    auto browse = Find(">Browse<");
    EXPECT_EQ(cursor(), std::make_pair(browse.first + 1, browse.second));
    Keys("Enter");
    WaitFor("Browse for Folder");
    auto selected = Find(">        Program Files");  // no subfolders: no marker
    ASSERT_GE(selected.first, 0) << Screen();
    EXPECT_EQ(cursor(), std::make_pair(selected.first + 9, selected.second));
    Keys("Escape");
    WaitFor("[C:\\Program Files ");
    Keys("Escape");
    WaitFor("EXIT=0");
}

// Frames: the line-drawing characters of UTF-8, the terminal's own line-drawing set (tmux shows
// it as the letters that select its lines: l q k x m j) in another locale, + - | where it has none.
struct FrameCase {
    const char* name;
    const char* term;
    const char* env;
    const char* top;  // the top left of the welcome dialog
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class TerminalFrameTest : public TerminalTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TerminalFrameTest, FramesUseTheLinesTheTerminalHas) {
    Pane pane;
    pane.term = GetParam().term;
    pane.env = GetParam().env;
    Start(LV_BUILD_DIR "/setup", pane);
    std::string picture = WaitFor("Lumivane Setup");
    EXPECT_NE(picture.find(GetParam().top), std::string::npos) << picture;
    Keys("Escape");
    WaitFor("EXIT=0");
}

INSTANTIATE_TEST_SUITE_P(
    Terms, TerminalFrameTest,
    ::testing::Values(FrameCase{"Utf8", "screen", "", "\u250c\u2500 Lumivane Setup \u2500\u2500"},
                      FrameCase{"LineDrawingSet", "screen", "export LANG=C LC_ALL=C", "lq Lumivane Setup qq"},
                      FrameCase{"NoLineDrawingSet", "sun", "export LANG=C LC_ALL=C", "+- Lumivane Setup --"}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows stay centred when the terminal changes its size.
TEST_F(TerminalTest, WindowsAreCentredAgainAfterAResize) {
    Pane pane;
    pane.cols = 100;
    pane.rows = 30;
    Start(LV_BUILD_DIR "/setup", pane);
    WaitFor("C:\\Program Files");
    struct Size {
        int cols, rows;
    };
    // The welcome dialog takes 80 x 17 cells.
    for (Size size : {Size{90, 26}, Size{84, 20}, Size{100, 30}}) {
        Shell(Tmux("resize-window -t 0 -x " + std::to_string(size.cols) + " -y " + std::to_string(size.rows)));
        std::pair<int, int> at{-1, -1};
        for (int i = 0; i < 100; ++i) {
            at = Find(" Lumivane Setup ");
            at.first -= 2;  // the frame's corner and line before the caption
            if (std::abs(at.first - (size.cols - 80) / 2) <= 1 && std::abs(at.second - (size.rows - 17) / 2) <= 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_NEAR(at.first, (size.cols - 80) / 2, 1) << size.cols << "x" << size.rows << "\n" << Screen();
        EXPECT_NEAR(at.second, (size.rows - 17) / 2, 1) << size.cols << "x" << size.rows << "\n" << Screen();
    }
    Keys("Escape");
    WaitFor("EXIT=0");
}

// Code page 932: folder names of double-width characters.
class WideTerminalTest : public TerminalTest {
protected:
    WideTerminalTest() : TerminalTest("codepage = 932\n") {}
};

TEST_F(WideTerminalTest, WideCharactersTakeTwoCellsAndTheStatusKeepsThePathsEnd) {
    const std::string name = "\u65e5\u672c\u8a9e\u306e\u3068\u3066\u3082\u9577\u3044\u30d5\u30a9\u30eb\u30c0\u306e"
                             "\u540d\u524d\u3067\u3059";  // 18 characters, 36 cells
    // The inner folder's name is too long for the status line to keep whole.
    lvtest::MakeDirs(machine_.Root() + "/drive_c/" + name + name + "/" + name + name);
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    Keys("M-b");
    WaitFor("Browse for Folder");
    Keys("End");  // the wide folder sorts last
    Keys("Right");
    Keys("Down");
    std::string picture = WaitFor("Corvandel\\Lumivane ");
    // The status line is cut in the middle, its end kept.
    auto status = Find("Corvandel\\Lumivane");
    ASSERT_GE(status.second, 0);
    std::string line = Lines(picture)[size_t(status.second)];
    EXPECT_NE(line.find("C:\\..."), std::string::npos) << picture;
    // As much of the path as fits: the cut is inside the last long folder name, not before it.
    EXPECT_EQ(line.find("C:\\...\\Corvandel"), std::string::npos) << picture;
    EXPECT_NE(line.find("\u540d\u524d\u3067\u3059\\Corvandel\\Lumivane"), std::string::npos) << picture;
    // Every row of the welcome dialog behind keeps its right border in the last column.
    auto check = [](const std::string& p) {
        for (const std::string& l : Lines(p)) {
            EXPECT_LE(Cells(l), 80) << l << "\n" << p;
            // A row of the dialog's frame: a vertical line or a corner at both ends.
            auto frame = [](const std::string& end) {
                return end == "\u2502" || end == "\u250c" || end == "\u2510" || end == "\u2514" || end == "\u2518";
            };
            if (l.size() < 3 || !frame(l.substr(0, 3))) continue;
            EXPECT_EQ(Cells(l), 80) << l << "\n" << p;
            EXPECT_TRUE(frame(l.substr(l.size() - 3))) << l << "\n" << p;
        }
    };
    check(picture);
    // Chosen: the field shows the start of the long path within its brackets.
    Keys("Enter");
    picture = WaitFor("[C:\\" + name.substr(0, 6));
    check(picture);
    Keys("Escape");
    WaitFor("EXIT=0");
}

TEST_F(WideTerminalTest, AMessageBoxHoldsItsWholeTextWithWideCharacters) {
    Start(LV_BUILD_DIR "/setup");
    WaitFor("C:\\Program Files");
    Keys("-l 'Q:\\\u65e5\u672c\u8a9e\u306e\u30d5\u30a9\u30eb\u30c0\u540d'");  // a drive the machine does not have
    Keys("Enter");
    // The error box is laid out in cells: the wide folder and the path after it are all shown.
    std::string box = WaitFor("Application Error");
    EXPECT_NE(box.find("\u306e\u30d5\u30a9\u30eb\u30c0\u540d\\Corvandel\\Lumivane\\"), std::string::npos) << box;
    Keys("Enter");
    WaitFor("EXIT=1");
}

}  // namespace
