// The desktop front end on a real Wayland compositor: weston, whose window on an X server of the
// test's own takes xdotool's keys as its seat's, so build/setup runs as a native Wayland client
// with real input. Checked by the trace (which backend, which windows were drawn), the
// compositor's picture on the X server's screen, the install on disk and the exit code; also a
// compositor without a seat and one that does not answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "Weston.h"
#include "XDisplay.h"
#include "support/TestMachine.h"

namespace {

using lvtest::DesktopRun;
using lvtest::Weston;
using lvtest::XDisplay;
using lvtest::XWin;

constexpr char kInstalledExe[] = "C:\\Program Files\\Corvandel\\Lumivane\\lv.exe";
// The active caption's first colour and the dialog face, as the renderer paints them.
constexpr uint32_t kCaptionColour = 0x0A246A, kCaptionEnd = 0xA6CAF0, kFaceColour = 0xD4D0C8;
// The frame around the client area of a Wayland window: 3 pixels of border, 19 of caption bar.
constexpr int kBorder = 3, kCaptionBar = 19;

bool Has(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "weston"})
            if (!Has(tool)) GTEST_SKIP() << tool << " is not installed";
        x_ = std::make_unique<XDisplay>(1024, 768, 96);
        ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    }

    // weston on the test's X server, and build/setup as its client; `withDisplay` keeps DISPLAY
    // set too, as Wayland desktops do for their X clients.
    void Start(bool withDisplay, const std::string& profile = "") {
        if (!profile.empty()) machine_ = std::make_unique<lvtest::TestMachine>(profile);
        weston_ = std::make_unique<Weston>(x_.get());
        ASSERT_TRUE(weston_->Ok()) << "weston did not start: " << weston_->Log();
        std::vector<std::string> env = weston_->Env();
        if (!withDisplay) env.push_back("DISPLAY=");
        run_ = std::make_unique<DesktopRun>(*x_, machine_->Root(), machine_->TracePath(), env);
    }

    // The trace's last lines, for a failure's message.
    std::string TraceTail() {
        auto lines = machine_->TraceLines();
        std::string out;
        for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
        return out;
    }
    int TraceCount(const std::string& needle) {
        int n = 0;
        for (const auto& l : machine_->TraceLines()) n += l.find(needle) != std::string::npos;
        return n;
    }
    // Waits until the window with this caption has been drawn `times` times in all.
    bool AwaitDrawn(const std::string& caption, int times = 1) {
        bool ok = x_->WaitFor([&] { return TraceCount("\"caption\": \"" + caption + "\"}") >= times || !run_->Running(); });
        ok = ok && TraceCount("\"caption\": \"" + caption + "\"}") >= times;
        // The compositor maps it and gives it the keyboard a moment after we attach its picture.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return ok;
    }
    void Keys(const std::string& keys) { x_->Xdotool("key --delay 80 " + keys); }
    void Type(const std::string& text) { x_->Xdotool("type --delay 80 '" + text + "'"); }
    bool Installed(const std::string& exe = kInstalledExe) { return lvtest::FileExists(machine_->Host(exe)); }
    void SaveScreen(const std::string& name) {
        if (const char* dir = std::getenv("LV_DESKTOP_SHOTS")) x_->SavePng(std::string(dir) + "/wayland-" + name + ".png");
    }
    // How many pixels of the compositor's picture have this colour.
    int Pixels(uint32_t colour) {
        lvtest::Shot s = x_->Grab(0, 0, 1000, 740);
        int n = 0;
        for (uint32_t p : s.pixels) n += p == colour;
        return n;
    }

    // The active window's frame on the compositor's screen, found by its caption bar: the bar's
    // top row runs from the first colour (3 pixels in from the frame's corner) to the last one
    // (4 pixels in from its right edge). False when no active caption shows.
    struct Frame {
        int x = 0, y = 0, width = 0;
    };
    bool ActiveFrame(Frame* f) {
        lvtest::Shot s = x_->Grab(0, 0, 1000, 740);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                if (s.At(x, y) != kCaptionColour) continue;
                int last = x;
                for (int r = x; r < s.width; ++r)
                    if (s.At(r, y) == kCaptionEnd) last = r;
                f->x = x - 3, f->y = y - 3, f->width = last - f->x + 4;
                return last > x;
            }
        return false;
    }
    void Click(int x, int y) {
        x_->Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // The close box of a frame: 16 x 14 pixels, 2 in from the caption bar's right end.
    void ClickCloseBox(const Frame& f) { Click(f.x + f.width - 3 - 2 - 8, f.y + 3 + 2 + 7); }

    std::unique_ptr<lvtest::TestMachine> machine_ = std::make_unique<lvtest::TestMachine>();
    std::unique_ptr<XDisplay> x_;
    std::unique_ptr<Weston> weston_;
    std::unique_ptr<DesktopRun> run_;
};

// A session with DISPLAY set as well still gets native Wayland windows: drawn with their own
// frame (the caption bar in the active colour), driven by the keyboard through a whole install.
TEST_F(WaylandTest, EnterInstallsAndTabEnterAnswersNo) {
    Start(true);
    ASSERT_TRUE(AwaitDrawn("Lumivane Setup")) << run_->Err() << TraceTail();
    EXPECT_EQ(TraceCount("\"driver\": \"wayland\""), 1);
    EXPECT_TRUE(x_->WaitFor([&] { return Pixels(kCaptionColour) > 10 && Pixels(kFaceColour) > 20000; }, 20))
        << "the welcome dialog is not on the compositor's screen";
    SaveScreen("welcome");
    Keys("Return");
    ASSERT_TRUE(AwaitDrawn("Installation succesfully terminated")) << run_->Err() << TraceTail();
    EXPECT_TRUE(Installed());
    SaveScreen("prompt");
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err() << TraceTail();
    EXPECT_EQ(TraceCount("\"answer\": 7"), 1);
}

// The browser is a window of its own over the welcome dialog; once it closes, the welcome dialog
// has the keyboard again: Alt+P and typing set the folder, Enter installs there.
TEST_F(WaylandTest, BrowserAndBackTheKeyboardReturns) {
    Start(false);
    ASSERT_TRUE(AwaitDrawn("Lumivane Setup")) << run_->Err() << TraceTail();
    Keys("alt+b");
    ASSERT_TRUE(AwaitDrawn("Browse for Folder")) << run_->Err() << TraceTail();
    SaveScreen("browser");
    Keys("Escape");
    EXPECT_TRUE(x_->WaitFor([&] { return TraceCount("\"key\": \"Escape\"") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Keys("alt+p");
    Type("C:\\Apps");
    Keys("Return");
    ASSERT_TRUE(AwaitDrawn("Installation succesfully terminated")) << run_->Err() << TraceTail();
    EXPECT_TRUE(Installed("C:\\Apps\\Corvandel\\Lumivane\\lv.exe"));
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err() << TraceTail();
}

// The clipboard is the seat's: another Wayland program (wl-paste, wl-copy) reads what the field
// copied, and what it copied pastes into the field.
TEST_F(WaylandTest, ClipboardWithOtherPrograms) {
    if (!Has("wl-copy")) GTEST_SKIP() << "wl-clipboard is not installed";
    Start(false);
    ASSERT_TRUE(AwaitDrawn("Lumivane Setup")) << run_->Err() << TraceTail();
    Keys("ctrl+a ctrl+c");
    std::vector<std::string> env = weston_->Env();
    std::string out, err;
    EXPECT_TRUE(x_->WaitFor(
        [&] {
            out.clear();
            lvtest::RunProgram({"/usr/bin/wl-paste", "-n"}, env, &out, &err);
            return out == "C:\\Program Files";
        },
        10))
        << out << err;
    ASSERT_EQ(lvtest::RunProgram({"/usr/bin/wl-copy", "C:\\Elsewhere"}, env, &out, &err), 0) << err;
    // wl-copy takes the keyboard for a moment to set the selection; a click gives it back to the
    // dialog, as a user's would (beside Ok, on no control).
    Frame f;
    SaveScreen("after-copy");
    ASSERT_TRUE(x_->WaitFor([&] { return ActiveFrame(&f); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Click(f.x + kBorder + 12, f.y + kBorder + kCaptionBar + 175);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Keys("ctrl+a ctrl+v Return");
    ASSERT_TRUE(AwaitDrawn("Installation succesfully terminated")) << run_->Err() << TraceTail();
    EXPECT_TRUE(Installed("C:\\Elsewhere\\Corvandel\\Lumivane\\lv.exe"));
    Keys("Tab Return");
    EXPECT_EQ(run_->Wait(), 0) << run_->Err();
}

// The mouse on our own frame and in the client area: a drag on the caption bar moves the window,
// a click on Browse opens the browser, the close boxes close the browser and then cancel.
TEST_F(WaylandTest, MouseMovesClicksAndCloses) {
    Start(false);
    ASSERT_TRUE(AwaitDrawn("Lumivane Setup")) << run_->Err() << TraceTail();
    Frame f;
    ASSERT_TRUE(x_->WaitFor([&] { return ActiveFrame(&f); }, 20)) << "no active caption on the screen";
    EXPECT_EQ(f.width, 360 + 2 * kBorder);
    // Held a moment, as a hand does: the compositor moves a window only while its button is down.
    x_->Xdotool("mousemove --sync " + std::to_string(f.x + 60) + " " + std::to_string(f.y + 10) +
                " mousedown 1 sleep 0.5 mousemove --sync " + std::to_string(f.x + 160) + " " + std::to_string(f.y + 90) +
                " sleep 0.2 mousemove --sync " + std::to_string(f.x + 260) + " " + std::to_string(f.y + 170) +
                " sleep 0.3 mouseup 1");
    Frame moved;
    EXPECT_TRUE(x_->WaitFor([&] { return ActiveFrame(&moved) && moved.x > f.x + 100 && moved.y > f.y + 100; }, 10))
        << "the window did not follow the caption bar: " << moved.x << "," << moved.y << " from " << f.x << "," << f.y;
    SaveScreen("moved");
    // Browse, 190,76 40x15 in dialog units: its centre in client pixels.
    Click(moved.x + kBorder + 285 + 30, moved.y + kBorder + kCaptionBar + 123 + 12);
    ASSERT_TRUE(AwaitDrawn("Browse for Folder")) << run_->Err() << TraceTail();
    Frame browser;
    ASSERT_TRUE(x_->WaitFor([&] { return ActiveFrame(&browser) && browser.width != f.width; }, 20));
    ClickCloseBox(browser);
    EXPECT_TRUE(x_->WaitFor([&] { return TraceCount("\"event\": \"close\"") >= 1; }, 20)) << TraceTail();
    Frame back;
    ASSERT_TRUE(x_->WaitFor([&] { return ActiveFrame(&back) && back.width == f.width; }, 20));
    ClickCloseBox(back);
    EXPECT_EQ(run_->Wait(), 0) << run_->Err() << TraceTail();
    EXPECT_FALSE(lvtest::DirExists(machine_->Host("C:\\Program Files\\Corvandel")));
}

// A compositor that cannot take input (no seat) or does not answer at all is no desktop: with
// the session's X server the windows open there, without one the run says why and shows nothing.
TEST_F(WaylandTest, CompositorWithoutSeatOrAnswer) {
    struct Case {
        const char* name;
        bool headless;    // weston without a seat; else WAYLAND_DISPLAY names no compositor
        bool withX;       // DISPLAY set too
    };
    for (const Case& c : {Case{"no seat, X11 there", true, true}, Case{"no seat, nothing else", true, false},
                          Case{"no compositor, X11 there", false, true}}) {
        SCOPED_TRACE(c.name);
        lvtest::TestMachine m;
        std::unique_ptr<Weston> headless;
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=/nonexistent", "WAYLAND_DISPLAY=wayland-nothing-here"};
        if (c.headless) {
            headless = std::make_unique<Weston>(nullptr);
            ASSERT_TRUE(headless->Ok()) << headless->Log();
            env = headless->Env();
        }
        if (!c.withX) env.push_back("DISPLAY=");
        DesktopRun run(*x_, m.Root(), m.TracePath(), env);
        if (c.withX) {
            XWin w;
            EXPECT_TRUE(x_->WaitForWindow("Lumivane Setup", &w)) << run.Err();
            x_->WaitForFocus(w.id, 2);
            Keys("Escape");
        }
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        std::string err = run.Err();
        if (c.headless) {
            EXPECT_NE(err.find("no seat"), std::string::npos) << err;
        }
        if (!c.withX) {
            EXPECT_NE(err.find("cannot be opened"), std::string::npos) << err;
        }
        EXPECT_FALSE(lvtest::DirExists(m.Host("C:\\Program Files\\Corvandel")));
    }
}

}  // namespace
