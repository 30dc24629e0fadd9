// The progress dialog from its real template: hidden until shown, a bar of 0 to 100 that starts
// at 0, answers the previous position and clamps; a procedure that handles nothing; commands
// that stop nothing; the extraction's two updates; and CenterWindow on screens smaller than the
// window and on no window at all.
#include "DialogFixture.h"
#include "ui/CenterWindow.h"
#include "payload/ProgressUpdates.h"
#include "resource.h"
#include "ui/ProgressDialog.h"
#include "w32/commctrl.h"

namespace {

class ProgressDialogTest : public uitest::DialogFixture {
protected:
    HWND Make() { return CreateDialogParamA(setup_, "DialogBoxProgress", nullptr, ProgressDlgProc, 0); }
};

TEST_F(ProgressDialogTest, IsMadeHiddenWithEmptyLinesAndTheBarAtZero) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(IsWindowVisible(dlg));
    char text[64] = "x";
    EXPECT_EQ(GetDlgItemTextA(dlg, IDC_STATUS_TEXT, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 0);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_FALSE(IsWindow(dlg));
}

// A dialog that is destroyed is hidden first, as on Windows: by the time its procedure hears
// WM_DESTROY (after its controls went, each asking the front end for a redraw) it is no longer
// shown, so no front end draws it with its controls half gone.
TEST_F(ProgressDialogTest, ADestroyedDialogIsHiddenBeforeItsControlsGo) {
    static int visibleAtDestroy = -1;
    static int barAtDestroy = -1;
    DLGPROC probe = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_DESTROY) {
            visibleAtDestroy = IsWindowVisible(dlg) ? 1 : 0;
            barAtDestroy = GetDlgItem(dlg, IDC_PROGRESS_BAR) ? 1 : 0;
        }
        return FALSE;
    };
    HWND dlg = CreateDialogParamA(setup_, "DialogBoxProgress", nullptr, probe, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    ASSERT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(DestroyWindow(dlg));
    EXPECT_EQ(barAtDestroy, 0);  // the controls went first
    EXPECT_EQ(visibleAtDestroy, 0);
}

TEST_F(ProgressDialogTest, TheBarAnswersThePreviousPositionAndClamps) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    struct Step {
        WPARAM pos;
        LRESULT previous;
        LRESULT after;
    } steps[] = {{40, 0, 40}, {100, 40, 100}, {150, 100, 100}, {WPARAM(-5), 100, 0}, {7, 0, 7}};
    for (auto& s : steps) {
        EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_SETPOS, s.pos, 0), s.previous) << int(s.pos);
        EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), s.after) << int(s.pos);
    }
    // Every position set is in the trace, clamped as the bar took it.
    SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_SETPOS, 7, 0);
    auto bars = Events("bar");
    ASSERT_EQ(bars.size(), 6u);
    EXPECT_NE(bars[2].find("\"pos\": 100}"), std::string::npos) << bars[2];
    EXPECT_NE(bars[3].find("\"pos\": 0}"), std::string::npos) << bars[3];
    DestroyWindow(dlg);
}

// The bar's own range and step: a step past the top starts the bar over from the bottom, as
// Windows does, and each message answers what it replaced.
TEST_F(ProgressDialogTest, TheBarKeepsItsRangeAndStepAndWrapsPastTheTop) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    auto send = [&](UINT msg, WPARAM wp, LPARAM lp) { return SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, msg, wp, lp); };
    EXPECT_EQ(send(PBM_SETRANGE, 0, MAKELPARAM(10, 50)), MAKELONG(0, 100));
    EXPECT_EQ(send(PBM_GETPOS, 0, 0), 10);  // the position moved into the new range
    EXPECT_EQ(send(PBM_SETSTEP, 15, 0), 10);
    struct Step {
        LRESULT previous, after;
    } steps[] = {{10, 25}, {25, 40}, {40, 15}, {15, 30}};
    for (const auto& s : steps) {
        EXPECT_EQ(send(PBM_STEPIT, 0, 0), s.previous);
        EXPECT_EQ(send(PBM_GETPOS, 0, 0), s.after);
    }
    EXPECT_EQ(send(PBM_DELTAPOS, 100, 0), 30);
    EXPECT_EQ(send(PBM_GETPOS, 0, 0), 50);  // clamped to the top
    DestroyWindow(dlg);
}

TEST_F(ProgressDialogTest, TheProcedureHandlesNothingAndCancelStopsNothing) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    for (UINT msg : {UINT(WM_INITDIALOG), UINT(WM_COMMAND), UINT(WM_CLOSE), UINT(WM_DESTROY)})
        EXPECT_EQ(ProgressDlgProc(dlg, msg, IDCANCEL, 0), FALSE);
    ShowWindow(dlg, SW_SHOW);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    SendMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowVisible(dlg));
    DestroyWindow(dlg);
}

TEST_F(ProgressDialogTest, TheExtractionsUpdatesReplaceBothLinesAndMoveTheBar) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    InstallState.ProgressDialog = dlg;
    char text[64];
    struct Step {
        const char* name;
        int32_t percent;
    } steps[] = {{"a-rather-long-name.txt", 37}, {"b.txt", 100}};
    for (const auto& step : steps) {
        ShowCurrentFile(step.name);
        GetDlgItemTextA(dlg, IDC_STATUS_TEXT, text, sizeof text);
        EXPECT_STREQ(text, "Copying the file");
        GetDlgItemTextA(dlg, IDC_FILE_NAME_TEXT, text, sizeof text);
        EXPECT_STREQ(text, step.name);  // replaced, nothing appended
        SetProgressPercent(step.percent);
        EXPECT_EQ(SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), step.percent);
    }
    DestroyWindow(dlg);
    InstallState.ProgressDialog = nullptr;
}

// Leaves a recognisable pattern where the next call's locals will lie.
__attribute__((noinline)) void DirtyTheStack() {
    volatile unsigned char junk[4096];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = (unsigned char)(i * 7);
}

TEST_F(ProgressDialogTest, UpdatesAndCentringOnAMissingDialogHaveNoEffect) {
    InstallState.ProgressDialog = nullptr;
    machine_.ClearTrace();
    ShowCurrentFile("lv.exe");
    SetProgressPercent(50);
    DirtyTheStack();
    CenterWindow(nullptr);
    for (const char* fn : {"SetDlgItemTextA", "SendDlgItemMessageA", "SetWindowPos"})
        for (const auto& call : machine_.TraceCalls(fn))
            EXPECT_TRUE(call.ends_with("\"ret\": 0}") || call.ends_with("\"ret\": false}")) << call;
    // A window that is not there has no size: the position asked for is half the screen, not
    // something made of whatever the stack held.
    auto moves = machine_.TraceCalls("SetWindowPos");
    ASSERT_EQ(moves.size(), 1u);
    std::string expected = "null, null, " + std::to_string(GetSystemMetrics(SM_CXSCREEN) / 2) + ", " +
                           std::to_string(GetSystemMetrics(SM_CYSCREEN) / 2) + ", 0, 0, 1]";
    EXPECT_NE(moves[0].find(expected), std::string::npos) << moves[0];
}

TEST_F(ProgressDialogTest, GetDlgItemTextKeepsRoomForTheTerminator) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    SetDlgItemTextA(dlg, IDC_FILE_NAME_TEXT, "abcdef");
    char text[8] = "zzzzzzz";
    EXPECT_EQ(GetDlgItemTextA(dlg, IDC_FILE_NAME_TEXT, text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(GetDlgItemTextA(dlg, 4242, text, 4), 0u);  // no such control
    EXPECT_STREQ(text, "");
    DestroyWindow(dlg);
}

struct CenterCase {
    int extraWidth, extraHeight;  // window size minus screen size, in pixels
    int x, y;
};
void PrintTo(const CenterCase& c, std::ostream* os) {
    *os << c.extraWidth << "x" << c.extraHeight << " larger than the screen";
}

class CenterWindowTest : public ProgressDialogTest, public ::testing::WithParamInterface<CenterCase> {};

TEST_P(CenterWindowTest, PlacesHalfTheDifferenceTruncatedTowardZero) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    SetWindowPos(dlg, HWND_TOP, 17, 23, sw + GetParam().extraWidth, sh + GetParam().extraHeight, 0);
    CenterWindow(dlg);
    RECT r;
    ASSERT_TRUE(GetWindowRect(dlg, &r));
    EXPECT_EQ(r.left, GetParam().x);
    EXPECT_EQ(r.top, GetParam().y);
    EXPECT_EQ(r.right - r.left, sw + GetParam().extraWidth);  // the size stays
    DestroyWindow(dlg);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CenterWindowTest,
                         ::testing::Values(CenterCase{-100, -50, 50, 25}, CenterCase{-101, -51, 50, 25},
                                           CenterCase{0, 0, 0, 0}, CenterCase{3, 3, -1, -1}, CenterCase{4, 5, -2, -2},
                                           CenterCase{1, 1, 0, 0}));

TEST_F(ProgressDialogTest, TheRealDialogsFitTheScreenOnceCentred) {
    HWND dlg = Make();
    ASSERT_NE(dlg, nullptr);
    CenterWindow(dlg);
    RECT r;
    GetWindowRect(dlg, &r);
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN) + 1);
    EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    DestroyWindow(dlg);
}

}  // namespace
