// The desktop front end on a real X server: build/setup runs on its own Xvfb display with no
// terminal and no script, is driven with real input (xdotool keys, clicks at the templates' pixel
// positions) and close requests as a window manager sends them, and is checked by its windows
// (titles, client sizes, placement), screenshots, the install on disk and its exit code.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "PayloadWriter.h"

#include "XDisplay.h"
#include "support/TestMachine.h"

namespace {

using lvtest::DesktopRun;
using lvtest::XDisplay;
using lvtest::XWin;

constexpr char kWelcome[] = "Lumivane Setup";
constexpr char kProgress[] = "Installation";
constexpr char kBrowser[] = "Browse for Folder";
constexpr char kPrompt[] = "Installation succesfully terminated";
constexpr char kInstalledExe[] = "C:\\Program Files\\Corvandel\\Lumivane\\lv.exe";

// The frame that the window manager counts around a captioned client area, in pixels.
constexpr int kFrameX = 5, kCaption = 13, kFrameBottom = 13;

// Dialog units of 8 point MS Sans Serif to pixels: 4 units to 6 pixels across, 8 to 13 down.
int PxX(int du) { return du * 6 / 4; }
int PxY(int du) { return du * 13 / 8; }
// The centre of a template control, in client pixels.
struct Spot {
    int x, y;
};
Spot Centre(int x, int y, int cx, int cy) { return {PxX(x) + PxX(cx) / 2, PxY(y) + PxY(cy) / 2}; }
const Spot kCancel = Centre(125, 100, 60, 16);
const Spot kBrowse = Centre(190, 76, 40, 15);

bool Has(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!Has(tool)) GTEST_SKIP() << tool << " is not installed";
    }

    void Start(int dpi = 96, const std::string& profile = "", std::vector<std::string> env = {}) {
        if (!profile.empty()) {
            machine_.reset();
            machine_ = std::make_unique<lvtest::TestMachine>(profile);
        }
        x_ = std::make_unique<XDisplay>(screenW_, screenH_, dpi);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
        if (windowManager_) {
            ASSERT_TRUE(x_->StartWindowManager()) << "openbox did not start";
        }
        run_ = std::make_unique<DesktopRun>(*x_, machine_->Root(), machine_->TracePath(), env, program_);
    }

    XWin Await(const char* title) {
        XWin w;
        EXPECT_TRUE(x_->WaitForWindow(title, &w)) << "no window \"" << title << "\"; stderr: " << run_->Err();
        // A new window is mapped a moment before the installer gives it the keyboard: keys sent in
        // between would go to no window. (A window that is not the newest never gets it: the wait
        // then just ends.)
        if (w.id) x_->WaitForFocus(w.id, 2);
        return w;
    }

    void Click(const XWin& w, Spot s) {
        x_->Xdotool("mousemove --sync " + std::to_string(w.x + s.x) + " " + std::to_string(w.y + s.y) + " click 1");
    }
    void Keys(const std::string& keys) { x_->Xdotool("key --delay 60 " + keys); }
    void Type(const std::string& text) { x_->Xdotool("type --delay 60 '" + text + "'"); }

    bool Installed(const std::string& exe = kInstalledExe) { return lvtest::FileExists(machine_->Host(exe)); }
    bool AnythingInstalled() { return lvtest::DirExists(machine_->Host("C:\\Program Files\\Corvandel")); }
    int TraceCount(const std::string& needle) {
        int n = 0;
        for (const auto& l : machine_->TraceLines()) n += l.find(needle) != std::string::npos;
        return n;
    }
    void SaveScreen(const std::string& name) {
        if (const char* dir = std::getenv("LV_DESKTOP_SHOTS")) x_->SavePng(std::string(dir) + "/" + name + ".png");
    }

    bool Contains(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    std::unique_ptr<lvtest::TestMachine> machine_ = std::make_unique<lvtest::TestMachine>();
    std::string program_;  // build/setup when empty
    bool windowManager_ = false;  // openbox manages the display
    int screenW_ = 1024, screenH_ = 768;
    std::unique_ptr<XDisplay> x_;
    std::unique_ptr<DesktopRun> run_;
};

// A window drawn by us soon after it appears: not the bare screen behind it (black on Xvfb), lit
// like a dialog and holding a picture (text, edges), not one flat colour.
void ExpectPainted(XDisplay& x, const XWin& w, const char* what) {
    lvtest::Shot s;
    x.WaitFor(
        [&] {
            s = x.Grab(w.x, w.y, w.width, w.height);
            return s.MeanLevel() > 0.4 && s.Colours() > 4;
        },
        20);
    EXPECT_GT(s.MeanLevel(), 0.4) << what << " is not painted";
    EXPECT_GT(s.Colours(), 4) << what << " is one flat colour";
}

TEST_F(DesktopTest, EnterInstallsAndTabEnterAnswersNo) {
    Start();
    XWin welcome = Await(kWelcome);
    EXPECT_EQ(welcome.width, 360);
    EXPECT_EQ(welcome.height, 195);
    // Centred as CenterWindow computes it from the outer rectangle, the client inside the frame.
    EXPECT_EQ(welcome.x, (1024 - (360 + 2 * kFrameX)) / 2 + kFrameX);
    EXPECT_EQ(welcome.y, (768 - (195 + kCaption + kFrameBottom)) / 2 + kCaption);
    ExpectPainted(*x_, welcome, "the welcome dialog");
    SaveScreen("welcome");

    Keys("Return");
    XWin prompt = Await(kPrompt);
    EXPECT_TRUE(x_->WaitForNoWindow(kWelcome));
    EXPECT_TRUE(x_->WaitForNoWindow(kProgress));
    int outerW = prompt.width + 2 * kFrameX, outerH = prompt.height + kCaption + kFrameBottom;
    EXPECT_EQ(prompt.x, (1024 - outerW) / 2 + kFrameX);
    EXPECT_EQ(prompt.y, (768 - outerH) / 2 + kCaption);
    ExpectPainted(*x_, prompt, "the completion prompt");
    // A message box is a modal dialog too.
    EXPECT_TRUE(Contains(x_->Atoms(prompt.id, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(Contains(x_->Atoms(prompt.id, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    SaveScreen("prompt");
    EXPECT_TRUE(Installed());

    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_EQ(TraceCount("\"fn\": \"ShellExecuteA\""), 0) << "No starts nothing";
    EXPECT_EQ(TraceCount("\"answer\": 7"), 1);
}

TEST_F(DesktopTest, ClickOnCancelInstallsNothing) {
    Start();
    XWin welcome = Await(kWelcome);
    Click(welcome, kCancel);
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_FALSE(AnythingInstalled());
    EXPECT_TRUE(x_->WaitForNoWindow(kWelcome));
}

TEST_F(DesktopTest, CloseRequestOnWelcomeIsCancel) {
    Start();
    XWin welcome = Await(kWelcome);
    x_->RequestClose(welcome.id);
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_FALSE(AnythingInstalled());
    EXPECT_EQ(TraceCount("\"event\": \"close\""), 1);
}

TEST_F(DesktopTest, BrowseOpensItsOwnWindowOverADisabledOwner) {
    Start();
    XWin welcome = Await(kWelcome);
    Keys("alt+b");
    XWin browser = Await(kBrowser);
    EXPECT_NE(browser.id, welcome.id);
    SaveScreen("browser");
    // The welcome dialog is disabled under the browser: its close request and clicks change nothing.
    x_->RequestClose(welcome.id);
    Click(welcome, Spot{12, 175});  // beside Ok, where the browser leaves the welcome dialog uncovered
    XWin still;
    EXPECT_TRUE(x_->WaitForWindow(kBrowser, &still));
    EXPECT_TRUE(run_->Running());
    // Escape leaves the browser, then the close box of the welcome dialog is Cancel.
    Keys("Escape");
    EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
    Click(welcome, kBrowse);
    Await(kBrowser);
    x_->RequestClose(Await(kBrowser).id);
    EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_FALSE(AnythingInstalled());
}

// Under a window manager the browser is the welcome dialog's modal dialog and says so, the
// dialogs offer neither minimise nor maximise and carry the program's icon, and the disabled welcome dialog hands its
// activation to the browser: brought forward with the keyboard, also after being minimised.
TEST_F(DesktopTest, ModalBrowserTakesItsOwnersActivation) {
    if (!Has("openbox")) GTEST_SKIP() << "openbox is not installed";
    windowManager_ = true;
    Start();
    XWin welcome = Await(kWelcome);
    Keys("alt+b");
    XWin browser = Await(kBrowser);
    EXPECT_TRUE(Contains(x_->Atoms(browser.id, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(Contains(x_->Atoms(browser.id, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(x_->Numbers(browser.id, "WM_TRANSIENT_FOR"), std::vector<long>{long(welcome.id)});
    // What the window manager is told it may offer: fixed size (minimum = maximum), and of the
    // Motif functions only move and close (no resize 2, minimise 8, maximise 16).
    for (const XWin* w : {&welcome, &browser}) {
        SCOPED_TRACE(w->title);
        std::vector<long> motif = x_->Numbers(w->id, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 2u);
        EXPECT_TRUE(motif[0] & 1) << "no functions given";
        EXPECT_EQ(motif[1] & (1 | 2 | 8 | 16), 0) << "resize, minimise or maximise offered";
        std::vector<long> size = x_->Numbers(w->id, "WM_NORMAL_HINTS");
        ASSERT_GE(size.size(), 9u);
        EXPECT_EQ(size[5], size[7]) << "minimum and maximum width differ";
        EXPECT_EQ(size[6], size[8]) << "minimum and maximum height differ";
        // The program's own 32 x 32 icon, with opaque pixels of more than one colour.
        std::vector<long> icon = x_->Numbers(w->id, "_NET_WM_ICON");
        ASSERT_GE(icon.size(), 2u);
        EXPECT_EQ(icon[0], 32);
        EXPECT_EQ(icon[1], 32);
        ASSERT_EQ(icon.size(), 2u + 32 * 32);
        std::set<long> opaque;
        for (size_t i = 2; i < icon.size(); ++i)
            if ((icon[i] >> 24) & 0xFF) opaque.insert(icon[i] & 0xFFFFFF);
        EXPECT_GT(opaque.size(), 2u) << "the icon has no picture";
    }
    struct Case {
        const char* name;
        bool minimiseFirst;
    } cases[] = {{"browser shown", false}, {"browser minimised", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimiseFirst) {
            // The window manager minimises it as its button would (the client asks for it).
            x_->Xdotool("windowminimize --sync " + std::to_string(browser.id));
        }
        x_->Xdotool("windowactivate " + std::to_string(welcome.id));
        EXPECT_TRUE(x_->WaitFor(
            [&] {
                auto active = x_->Numbers(x_->Root(), "_NET_ACTIVE_WINDOW");
                return !active.empty() && active[0] == long(browser.id);
            },
            10))
            << "the browser was not made the active window";
        EXPECT_TRUE(x_->WaitForFocus(browser.id, 10)) << "the keyboard did not go to the browser";
        XWin shown;
        EXPECT_TRUE(x_->WaitForWindow(kBrowser, &shown, 10));
    }
    Keys("Escape");
    EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// Without a window manager too: the keyboard given to the disabled welcome dialog (its FocusIn)
// goes on to the browser, so keys reach the modal window.
TEST_F(DesktopTest, DisabledOwnerHandsTheKeyboardToTheBrowser) {
    Start();
    XWin welcome = Await(kWelcome);
    Keys("alt+b");
    XWin browser = Await(kBrowser);
    x_->Xdotool("windowfocus " + std::to_string(welcome.id));
    EXPECT_TRUE(x_->WaitForFocus(browser.id, 10)) << "the keyboard stayed with the disabled welcome dialog";
    Keys("Escape");
    EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// A dialog moved on the desktop is where the installer thinks it is: the browser opens centred on
// the welcome dialog's new place.
// Also under a reparenting window manager, where the client area first lands where computed.
TEST_F(DesktopTest, BrowserCentresOnTheMovedWelcomeDialog) {
    for (bool wm : {false, true}) {
        SCOPED_TRACE(wm ? "openbox" : "no window manager");
        if (wm && !Has("openbox")) continue;
        windowManager_ = wm;
        machine_ = std::make_unique<lvtest::TestMachine>();  // each run on a machine of its own
        Start();
        XWin welcome = Await(kWelcome);
        EXPECT_EQ(welcome.x, (1024 - (360 + 2 * kFrameX)) / 2 + kFrameX);
        EXPECT_EQ(welcome.y, (768 - (195 + kCaption + kFrameBottom)) / 2 + kCaption);
        x_->Xdotool("windowmove --sync " + std::to_string(welcome.id) + " 40 60");
        XWin moved;
        ASSERT_TRUE(x_->WaitFor([&] { return x_->WaitForWindow(kWelcome, &moved, 1) && moved.x == 40; }, 10));
        Keys("alt+b");
        XWin browser = Await(kBrowser);
        EXPECT_NEAR(browser.x + browser.width / 2, moved.x + moved.width / 2, 8);
        EXPECT_NEAR(browser.y + browser.height / 2, moved.y + moved.height / 2, 16);
        Keys("Escape");
        EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
        Keys("Escape");
        EXPECT_EQ(run_->Wait(), 0) << run_->Err();
        run_.reset();
        x_.reset();
    }
}

// On a small screen the browser stays on it whole, OK and Cancel included, and still works.
TEST_F(DesktopTest, BrowserStaysOnASmallScreen) {
    screenW_ = 320, screenH_ = 200;
    Start();
    Await(kWelcome);
    Keys("alt+b");
    XWin browser = Await(kBrowser);
    EXPECT_GE(browser.x - kFrameX, 0);
    EXPECT_GE(browser.y - kCaption, 0);
    EXPECT_LE(browser.x + browser.width + kFrameX, 320);
    EXPECT_LE(browser.y + browser.height + kFrameBottom, 200);
    SaveScreen("browser-small");
    // Cancel, at the client area's bottom right corner.
    Click(browser, Spot{browser.width - 10 - 75 / 2, browser.height - 10 - 23 / 2});
    EXPECT_TRUE(x_->WaitForNoWindow(kBrowser));
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// The caret of the focused folder field blinks: over a second and a half the field is seen both
// with and without it.
TEST_F(DesktopTest, CaretBlinksInTheFocusedField) {
    Start();
    XWin welcome = Await(kWelcome);
    int fx = welcome.x + PxX(73), fy = welcome.y + PxY(77), fw = PxX(116), fh = PxY(12);
    std::set<std::vector<uint32_t>> looks;
    x_->WaitFor([&] {
        looks.insert(x_->Grab(fx, fy, fw, fh).pixels);
        return looks.size() >= 2;
    }, 3);
    EXPECT_GE(looks.size(), 2u) << "the field never changed: the caret does not blink";
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

TEST_F(DesktopTest, TypingReplacesTheDefaultFolder) {
    Start();
    Await(kWelcome);
    Type("C:\\Apps");
    Keys("Return");
    Await(kPrompt);
    EXPECT_TRUE(Installed("C:\\Apps\\Corvandel\\Lumivane\\lv.exe"));
    EXPECT_FALSE(AnythingInstalled());
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// A click past the end of the folder's text puts the caret there (nothing selected), so typing
// extends the folder; the desktop's clipboard copies the field and pastes it back.
TEST_F(DesktopTest, MouseAndClipboardEditTheFolderField) {
    Start();
    XWin welcome = Await(kWelcome);
    Keys("ctrl+a ctrl+c");
    Type("C:\\Apps");
    Keys("ctrl+a ctrl+v");
    Click(welcome, Spot{PxX(73) + PxX(116) - 6, PxY(77) + PxY(12) / 2});  // the field's right end
    Type("\\Sub");
    Keys("Return");
    Await(kPrompt);
    EXPECT_TRUE(Installed("C:\\Program Files\\Sub\\Corvandel\\Lumivane\\lv.exe"));
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

TEST_F(DesktopTest, YesNoPromptIgnoresCloseRequests) {
    Start();
    Await(kWelcome);
    Keys("Return");
    XWin prompt = Await(kPrompt);
    x_->RequestClose(prompt.id);
    EXPECT_TRUE(x_->WaitFor([&] { return TraceCount("\"event\": \"close\"") == 1; }));
    XWin still;
    EXPECT_TRUE(x_->WaitForWindow(kPrompt, &still, 2));
    EXPECT_TRUE(run_->Running());
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_EQ(TraceCount("\"answer\": 7"), 1);
}

// Writes slowed down: the progress window stays painted while the installer runs no loop, and
// its bar grows from one picture to a later one.
TEST_F(DesktopTest, ProgressWindowStaysPaintedAndItsBarGrows) {
    Start(96, "fault = slow-writes 150\n");
    Await(kWelcome);
    Keys("Return");
    XWin progress = Await(kProgress);
    EXPECT_EQ(progress.width, 360);
    EXPECT_EQ(progress.height, 89);
    EXPECT_EQ(progress.x, (1024 - (360 + 2 * kFrameX)) / 2 + kFrameX);
    // The bar's inside, 2 pixels in from its border: darker as it fills.
    int barX = progress.x + PxX(10) + 2, barY = progress.y + PxY(20) + 2, barW = PxX(220) - 4, barH = PxY(10) - 4;
    double first = x_->Grab(barX, barY, barW, barH).MeanLevel();
    double lowest = first;
    bool painted = true;
    x_->WaitFor(
        [&] {
            XWin now;
            bool shown = false;
            for (const XWin& w : x_->Windows())
                if (w.title == kProgress) now = w, shown = true;
            if (!shown) return true;
            if (x_->Grab(now.x, now.y, now.width, now.height).MeanLevel() < 0.4) painted = false;
            lowest = std::min(lowest, x_->Grab(barX, barY, barW, barH).MeanLevel());
            if (lowest < first - 0.05) SaveScreen("progress");
            return lowest < first - 0.2;
        },
        120);
    EXPECT_TRUE(painted) << "the progress window was seen unpainted";
    EXPECT_LT(lowest, first - 0.05) << "the bar did not grow";
    Await(kPrompt);
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_TRUE(Installed());
}

// Another process holding the registry store for writing, as a second installer or the reg tool
// may: every change of this installer's registry stage waits for it (and gives up after a while).
class RegistryHeld {
public:
    explicit RegistryHeld(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) == SQLITE_OK)
            held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~RegistryHeld() { Release(); }
    bool Held() const { return held_; }
    void Release() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// Many small files, so that the dialog changes far more often than the screen is redrawn, and a
// last file whose long name reaches where no earlier name does.
constexpr char kLastFile[] = "the-very-last-file-of-this-payload-has-a-long-name.txt";
std::string ManySmallFiles(const std::string& folder) {
    payload::PayloadWriter w;
    w.AddDirectory("[InstallationDirectory]");
    for (int i = 0; i < 1500; ++i) w.AddFile("f" + std::to_string(i), std::string(size_t(50 + i % 200), char('a' + i % 26)));
    w.AddFile(kLastFile, "the end\n");
    std::string data = folder + "/many.bin", program = folder + "/setup-many";
    w.WriteFile(data);
    std::string err;
    EXPECT_EQ(lvtest::RunProgram({LV_BUILD_DIR "/restool", "set", LV_BUILD_DIR "/setup", "RCDATA", "InstallationData",
                                  data, "-o", program},
                                 {}, nullptr, &err),
              0)
        << err;
    return program;
}

// The progress dialog is on the screen as soon as UpdateWindow returns, and once the last file is
// done it shows that file's name and a full bar for as long as the registry and the shortcuts
// take, here while another process holds the registry. Nothing is slowed but the registry.
TEST_F(DesktopTest, TheProgressWindowShowsAtOnceAndEndsWithTheLastFileAndAFullBar) {
    program_ = ManySmallFiles(machine_->Root());
    Start();
    Await(kWelcome);
    RegistryHeld registry(machine_->Root() + "/registry.db");
    ASSERT_TRUE(registry.Held());
    Keys("Return");
    XWin progress = Await(kProgress);
    // The bar's inside and the second status line, in client pixels.
    int barX = PxX(10) + 2, barY = PxY(20) + 2, barW = PxX(220) - 4, barH = PxY(10) - 4;
    int lineX = PxX(10), lineY = PxY(8), lineW = PxX(220), lineH = PxY(8);
    double barEnd = 1, lastText = 0;
    bool gone = false;
    bool final = x_->WaitFor(
        [&] {
            gone = true;
            for (const XWin& w : x_->Windows()) gone = gone && w.title != kProgress;
            if (gone) return true;
            lvtest::Shot s = x_->Grab(progress.x, progress.y, progress.width, progress.height);
            if (s.width != progress.width) return false;
            // The last segment of a full bar fills the bar's last columns.
            lvtest::Shot end = x_->Grab(progress.x + barX + barW - 4, progress.y + barY, 4, barH);
            barEnd = end.MeanLevel();
            // The rightmost column of the second line that holds dark (text) pixels.
            lastText = 0;
            for (int y = lineY; y < lineY + lineH; ++y)
                for (int x = lineX; x < lineX + lineW; ++x) {
                    uint32_t p = s.At(x, y);
                    if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x40) lastText = std::max(lastText, double(x - lineX));
                }
            return barEnd < 0.4 && lastText > 200;
        },
        60);
    SaveScreen("progress-final");
    EXPECT_TRUE(final && !gone) << (gone ? "the progress window went away; before that, " : "") << "the bar's end had level "
                                << barEnd << " (full: dark) and the second line's text ended " << lastText
                                << " pixels in (the last name: past 200)";
    registry.Release();
    Await(kPrompt);
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
    EXPECT_TRUE(lvtest::FileExists(machine_->Host("C:\\Program Files\\Corvandel\\Lumivane") + "/" + kLastFile));
    // On the screen before UpdateWindow returned: the native window was drawn before its trace line.
    int drawn = -1, updated = -1, i = 0;
    for (const auto& l : machine_->TraceLines()) {
        if (drawn < 0 && l.find("\"event\": \"drawn\"") != std::string::npos && l.find(kProgress) != std::string::npos) drawn = i;
        if (updated < 0 && l.find("\"fn\": \"UpdateWindow\"") != std::string::npos) updated = i;
        ++i;
    }
    ASSERT_GE(updated, 0);
    EXPECT_GE(drawn, 0) << "the progress window was never drawn";
    EXPECT_LT(drawn, updated) << "the progress window was drawn only after UpdateWindow returned";
}

// A display of twice the usual density shows every window at twice its size.
TEST_F(DesktopTest, HighDensityDisplayScalesTheClientArea) {
    Start(192);
    XWin welcome = Await(kWelcome);
    EXPECT_EQ(welcome.width, 720);
    EXPECT_EQ(welcome.height, 390);
    // The screen is 512 x 384 of the installer's pixels.
    EXPECT_EQ(welcome.x, ((512 - 370) / 2 + kFrameX) * 2);
    EXPECT_EQ(welcome.y, ((384 - 221) / 2 + kCaption) * 2);
    Keys("Escape");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// W32_SCALE outside 1 to 8 is refused with one line, and the display's own density counts.
TEST_F(DesktopTest, ScaleOutsideOneToEightIsRefused) {
    for (const char* bad : {"9", "0", "2x"}) {
        SCOPED_TRACE(bad);
        Start(96, "", {std::string("W32_SCALE=") + bad});
        XWin welcome = Await(kWelcome);
        EXPECT_EQ(welcome.width, 360);
        EXPECT_NE(run_->Err().find(std::string("W32_SCALE=") + bad + " is not a scale from 1 to 8"), std::string::npos)
            << run_->Err();
        Keys("Escape");
        EXPECT_EQ(run_->Wait(), 0) << run_->Err();
        run_.reset();
        x_.reset();
    }
}

}  // namespace
