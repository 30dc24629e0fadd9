// The renderer on pixel pictures, with no display: the dialogs' sizes at each scale, controls at
// their template's pixel positions, the default button's dark frame, the sunken field and its
// selected text, the icon's own pixels and mask, the bar, every template text inside its control,
// the message box's layout, word wrapping, and PNG files that read back as drawn.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "frontend/canvas.h"
#include "frontend/font.h"
#include "frontend/icon.h"
#include "frontend/render.h"
#include "frontend/render_edit.h"
#include "startup/startup.h"
#include "support/TestMachine.h"
#include "ui/CenterWindow.h"
#include "frontend/frontend.h"
#include "shell32/browse.h"
#include "shell32/browse_tree.h"
#include "frontend/render_tree.h"
#include "resource.h"
#include "user32/dialog.h"
#include "user32/dialog_input.h"
#include "user32/dialog_state.h"
#include "user32/messagebox.h"
#include "user32/window.h"
#include "w32/commctrl.h"
#include "w32/windows.h"

namespace {

using namespace w32::colours;

INT_PTR CALLBACK PlainDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    CenterWindow(dlg);
    return TRUE;
}

// A control's rectangle in the client area, in pixels at scale 1, from its dialog units.
struct Px {
    int x, y, w, h;
};
Px FromUnits(int x, int y, int w, int h) {
    return Px{w32::DialogUnitsToPixelsX(x), w32::DialogUnitsToPixelsY(y), w32::DialogUnitsToPixelsX(w),
              w32::DialogUnitsToPixelsY(h)};
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        w32::ProcessAttach();
        std::string path = machine_.Root() + "/script.txt";
        lvtest::WriteFile(path, "");
        ::setenv("W32_SCRIPT", path.c_str(), 1);
        setup_ = LoadLibraryExA(LV_BUILD_DIR "/setup", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup_, nullptr);
    }
    HWND Open(const char* name) {
        HWND h = CreateDialogParamA(setup_, name, nullptr, PlainDlgProc, 0);
        EXPECT_NE(h, nullptr);
        ShowWindow(h, SW_SHOW);  // an active window shows its focus
        return h;
    }
    w32::PixelImage Client(HWND h, int scale = 1) {
        w32::PixelImage img;
        w32::RenderClientArea(w32::GetWindow(h), scale, img);
        return img;
    }
    lvtest::TestMachine machine_;
    HMODULE setup_ = nullptr;
};

TEST_F(RenderTest, ClientAreasHaveTheirPixelSizesAtEveryScale) {
    struct Case {
        const char* name;
        int w, h;
    };
    for (Case c : {Case{"DialogBoxWellcome", 360, 195}, Case{"DialogBoxProgress", 360, 89}}) {
        HWND h = Open(c.name);
        for (int scale : {1, 2, 3}) {
            w32::PixelImage img = Client(h, scale);
            EXPECT_EQ(img.width, c.w * scale) << c.name << " scale " << scale;
            EXPECT_EQ(img.height, c.h * scale) << c.name << " scale " << scale;
            EXPECT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
        }
        w32::PixelImage framed;
        w32::RenderFramedWindow(w32::GetWindow(h), 1, framed);
        EXPECT_EQ(framed.width, c.w + 2 * w32::kFramedBorder) << c.name;
        EXPECT_EQ(framed.height, c.h + 2 * w32::kFramedBorder + w32::kFramedCaption) << c.name;
        // The caption bar is the active gradient, dark at its left end.
        EXPECT_EQ(framed.At(w32::kFramedBorder, w32::kFramedBorder + 1), kCaptionFrom) << c.name;
        DestroyWindow(h);
    }
}

// Text keeps its layout at every scale: a label ends at twice its width at scale 2, so that
// it never runs into the field beside it.
TEST_F(RenderTest, TextKeepsItsLayoutWhenScaled) {
    HWND h = Open("DialogBoxWellcome");
    Px label = FromUnits(10, 79, 68, 12), field = FromUnits(73, 77, 116, 12);
    auto inkRight = [&](int scale) {
        w32::PixelImage img = Client(h, scale);
        int right = -1;
        for (int y = label.y * scale; y < (label.y + label.h) * scale; ++y)
            for (int x = label.x * scale; x < field.x * scale; ++x)
                if (img.At(x, y) == kText) right = std::max(right, x);
        return right;
    };
    int one = inkRight(1), two = inkRight(2), three = inkRight(3);
    ASSERT_GT(one, label.x);
    EXPECT_NEAR(two, 2 * one, 3);
    EXPECT_NEAR(three, 3 * one, 4);
    EXPECT_LT(two, field.x * 2);
    DestroyWindow(h);
}

// The push buttons sit at their template positions: Ok (the default) wears a black frame around
// its raised edge, Cancel only the raised edge; the pixels just outside are the dialog's face.
TEST_F(RenderTest, ButtonsAtTheirTemplatePositionsWithTheDefaultFrame) {
    HWND h = Open("DialogBoxWellcome");
    w32::PixelImage img = Client(h);
    Px ok = FromUnits(55, 100, 60, 16), cancel = FromUnits(125, 100, 60, 16);
    for (int x = ok.x; x < ok.x + ok.w; ++x) {
        EXPECT_EQ(img.At(x, ok.y), kText) << x;
        EXPECT_EQ(img.At(x, ok.y + ok.h - 1), kText) << x;
    }
    for (int y = ok.y; y < ok.y + ok.h; ++y) {
        EXPECT_EQ(img.At(ok.x, y), kText) << y;
        EXPECT_EQ(img.At(ok.x + ok.w - 1, y), kText) << y;
    }
    EXPECT_EQ(img.At(ok.x + 1, ok.y + 1), kHighlight);  // the raised edge inside the frame
    EXPECT_EQ(img.At(ok.x - 1, ok.y - 1), kFace);
    EXPECT_EQ(img.At(ok.x + ok.w, ok.y + ok.h), kFace);

    EXPECT_EQ(img.At(cancel.x, cancel.y), kHighlight);
    EXPECT_EQ(img.At(cancel.x + cancel.w - 1, cancel.y + cancel.h - 1), kDarkShadow);
    EXPECT_EQ(img.At(cancel.x - 1, cancel.y), kFace);
    EXPECT_EQ(img.At(cancel.x + cancel.w, cancel.y + cancel.h - 1), kFace);
    // Both labels are drawn in black inside the buttons.
    for (Px b : {ok, cancel}) {
        int ink = 0;
        for (int y = b.y + 4; y < b.y + b.h - 4; ++y)
            for (int x = b.x + 4; x < b.x + b.w - 4; ++x) ink += img.At(x, y) == kText;
        EXPECT_GT(ink, 10);
    }

    // Once the focus is on Cancel, Cancel wears the frame and Ok does not.
    w32::KeyPress tab;
    tab.key = w32::KeyName::Tab;
    w32::DialogKey(w32::GetWindow(h), tab);
    w32::DialogKey(w32::GetWindow(h), tab);
    w32::DialogKey(w32::GetWindow(h), tab);
    ASSERT_EQ(w32::FocusIn(w32::GetWindow(h)), w32::GetWindow(GetDlgItem(h, IDCANCEL)));
    img = Client(h);
    EXPECT_EQ(img.At(cancel.x, cancel.y), kText);
    EXPECT_EQ(img.At(ok.x, ok.y), kHighlight);
    // The dotted focus rectangle runs inside Cancel: black and face alternate along its top.
    int y = cancel.y + 4, dots = 0;
    for (int x = cancel.x + 4; x < cancel.x + cancel.w - 4; ++x) dots += img.At(x, y) == kText;
    EXPECT_NEAR(dots, (cancel.w - 8) / 2, 2);
    DestroyWindow(h);
}

// A mnemonic is underlined: "&Browse" has a line of black pixels more than "Browse". A disabled
// button's label is etched: white and gray, no black.
TEST_F(RenderTest, ButtonLabelsShowMnemonicsAndDisabledEtching) {
    HWND h = Open("DialogBoxWellcome");
    Px browse = FromUnits(190, 76, 40, 15), cancel = FromUnits(125, 100, 60, 16);
    auto inkInBrowse = [&]() {
        w32::PixelImage img = Client(h);
        int n = 0;
        for (int y = browse.y + 3; y < browse.y + browse.h - 3; ++y)
            for (int x = browse.x + 3; x < browse.x + browse.w - 3; ++x) n += img.At(x, y) == kText;
        return n;
    };
    int marked = inkInBrowse();
    SetDlgItemTextA(h, IDC_BROWSE_BUTTON, "Browse");
    int plain = inkInBrowse();
    EXPECT_GE(marked - plain, 5);
    EXPECT_LE(marked - plain, 9);

    EnableWindow(GetDlgItem(h, IDCANCEL), FALSE);
    w32::PixelImage img = Client(h);
    int black = 0, gray = 0, white = 0;
    for (int y = cancel.y + 3; y < cancel.y + cancel.h - 3; ++y)
        for (int x = cancel.x + 3; x < cancel.x + cancel.w - 3; ++x) {
            black += img.At(x, y) == kText;
            gray += img.At(x, y) == kShadow;
            white += img.At(x, y) == kHighlight;
        }
    EXPECT_EQ(black, 0);
    EXPECT_GT(gray, 10);
    EXPECT_GT(white, 10);
    DestroyWindow(h);
}

TEST_F(RenderTest, TheFieldIsSunkenAndShowsItsSelectionWhileFocused) {
    HWND h = Open("DialogBoxWellcome");
    HWND field = GetDlgItem(h, IDC_FOLDER_FIELD);
    SetDlgItemTextA(h, IDC_FOLDER_FIELD, "C:\\Program Files");
    w32::MoveFocus(w32::GetWindow(field));
    Px f = FromUnits(73, 77, 116, 12);
    struct Count {
        int ink = 0, highlight = 0, white = 0;
    };
    auto count = [&]() {
        w32::PixelImage img = Client(h);
        EXPECT_EQ(img.At(f.x, f.y), kShadow);
        EXPECT_EQ(img.At(f.x + 1, f.y + 1), kDarkShadow);
        EXPECT_EQ(img.At(f.x + f.w - 1, f.y + f.h - 1), kHighlight);
        Count c;
        for (int y = f.y + 2; y < f.y + f.h - 2; ++y)
            for (int x = f.x + 2; x < f.x + f.w - 2; ++x) {
                c.ink += img.At(x, y) == kText;
                c.highlight += img.At(x, y) == kSelection;
                c.white += img.At(x, y) == kSelectionText;
            }
        return c;
    };
    // The caret alone at the end: black letters on white, no highlight.
    SendMessageA(field, EM_SETSEL, WPARAM(-1), 0);
    SendMessageA(field, EM_SETSEL, 16, 16);
    Count plain = count();
    EXPECT_GT(plain.ink, 40);
    EXPECT_EQ(plain.highlight, 0);
    // The whole text selected: white letters on the highlight, and no black letters left.
    SendMessageA(field, EM_SETSEL, 0, -1);
    Count all = count();
    EXPECT_GT(all.highlight, 100);
    EXPECT_LT(all.ink, 20);  // the caret
    // Part of it: "Program" selected, the rest black.
    SendMessageA(field, EM_SETSEL, 3, 10);
    Count part = count();
    EXPECT_GT(part.highlight, 20);
    EXPECT_LT(part.highlight, all.highlight);
    EXPECT_GT(part.ink, 20);
    // Without the focus the selection is hidden.
    SendMessageA(field, EM_SETSEL, 0, -1);
    w32::MoveFocus(w32::GetWindow(GetDlgItem(h, IDC_BROWSE_BUTTON)));
    SendMessageA(field, EM_SETSEL, 0, -1);
    Count away = count();
    EXPECT_EQ(away.highlight, 0);
    EXPECT_GT(away.ink, 40);
    DestroyWindow(h);
}

// A text longer than the field scrolls so that the caret stays in view, and a mouse position
// maps to the character under it in the scrolled text.
TEST_F(RenderTest, TheFieldScrollsToKeepTheCaretInView) {
    HWND h = Open("DialogBoxWellcome");
    HWND fieldHandle = GetDlgItem(h, IDC_FOLDER_FIELD);
    w32::Window* field = w32::GetWindow(fieldHandle);
    std::string text = "C:\\";
    for (int i = 0; i < 12; ++i) text += "Folder" + std::to_string(i) + "\\";
    SetDlgItemTextA(h, IDC_FOLDER_FIELD, text.c_str());
    w32::MoveFocus(field);
    struct Case {
        const char* name;
        int caret;
        bool scrolled;
    };
    for (Case c : {Case{"home", 0, false}, Case{"end", int(text.size()), true}, Case{"middle", int(text.size()) / 2, true}}) {
        SendMessageA(fieldHandle, EM_SETSEL, WPARAM(c.caret), c.caret);
        w32::EditView v = w32::LayOutEdit(field);
        EXPECT_EQ(v.caret, size_t(c.caret)) << c.name;
        EXPECT_EQ(v.first > 0, c.scrolled) << c.name;
        // The caret lies inside the text area.
        const w32::DialogFont* font = w32::DialogFont::At(1);
        int caretX = v.area.left + font->Width(v.text.substr(v.first, v.caret - v.first));
        EXPECT_LT(caretX, v.area.right) << c.name;
        EXPECT_GE(caretX, v.area.left) << c.name;
        // The first character shown is where a click at the text's left edge lands.
        EXPECT_EQ(w32::EditOffsetAtX(field, v.area.left), int(v.first)) << c.name;
    }
    SendMessageA(fieldHandle, EM_SETSEL, 0, 0);
    EXPECT_EQ(w32::EditOffsetAtX(field, 0), 0);
    SetDlgItemTextA(h, IDC_FOLDER_FIELD, "C:\\");
    EXPECT_EQ(w32::EditOffsetAtX(field, field->Width() - 3), 3);  // past the end of a short text
    DestroyWindow(h);
}

// The icon static shows the resource's own pixels where its mask is opaque and the dialog's face
// where it is transparent.
TEST_F(RenderTest, TheIconIsDrawnFromItsResourcePixelsAndMask) {
    HWND h = Open("DialogBoxWellcome");
    w32::PixelImage img = Client(h);
    w32::IconPixels icon;
    ASSERT_TRUE(w32::LoadIconPixels(setup_, "SetupIcon", icon));
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    Px at = FromUnits(15, 5, 0, 0);
    int opaque = 0, transparent = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t p = icon.argb[size_t(y * 32 + x)];
            bool shown = (p >> 24) >= 0x80;
            (shown ? opaque : transparent)++;
            EXPECT_EQ(img.At(at.x + x, at.y + y), shown ? (p & 0xFFFFFF) : kFace) << x << "," << y;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(transparent, 100);
    // At scale 2 each icon pixel is a 2 x 2 block.
    img = Client(h, 2);
    uint32_t p = icon.argb[size_t(16 * 32 + 16)] & 0xFFFFFF;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(img.At((at.x + 16) * 2 + dx, (at.y + 16) * 2 + dy), p);
    DestroyWindow(h);
}

TEST_F(RenderTest, TheBarFillsWithBlocksUpToItsPosition) {
    HWND h = Open("DialogBoxProgress");
    Px bar = FromUnits(10, 20, 220, 10);
    auto filled = [&](int percent) {
        SendDlgItemMessageA(h, IDC_PROGRESS_BAR, PBM_SETPOS, WPARAM(percent), 0);
        w32::PixelImage img = Client(h);
        int y = bar.y + bar.h / 2, last = -1;
        for (int x = bar.x; x < bar.x + bar.w; ++x)
            if (img.At(x, y) == kSelection) last = x;
        return last < 0 ? 0 : last - bar.x;
    };
    EXPECT_EQ(filled(0), 0);
    int half = filled(50), full = filled(100);
    EXPECT_NEAR(half, bar.w / 2, 12);
    EXPECT_NEAR(full, bar.w - 3, 3);
    DestroyWindow(h);
}

// Every text of the two templates fits its control in the dialog font, on as many lines as the
// control has room for.
TEST_F(RenderTest, EveryTemplateTextFitsItsControl) {
    const w32::DialogFont* font = w32::DialogFont::At(1);
    ASSERT_NE(font, nullptr) << "no font installed";
    for (const char* name : {"DialogBoxWellcome", "DialogBoxProgress"}) {
        HWND h = Open(name);
        for (w32::Window* c : w32::GetWindow(h)->children) {
            if (c->text.empty() || (c->Kind() == w32::ControlKind::Static && (c->style & SS_TYPEMASK) == SS_ICON)) continue;
            w32::Label l = w32::MakeLabel(c->text, true);
            int room = c->Width() - (c->Kind() == w32::ControlKind::Button ? 8 : 0);
            auto lines = w32::WrapText(l.text, room, font);
            EXPECT_EQ(lines.size(), 1u) << c->text << " wraps in " << c->Width() << " pixels";
            EXPECT_LE(font->Width(l.text), room) << c->text;
            EXPECT_LE(w32::kLineHeight, std::max(c->Height(), 13)) << c->text;
        }
        DestroyWindow(h);
    }
}

// The folder tree in a small dialog of its own: a list too short for its items gets a scroll
// bar and keeps the selection in view; the mouse finds items and their +/- boxes where they are
// drawn; the selection is in the highlight colour while the tree has the focus.
TEST_F(RenderTest, TheTreeScrollsToItsSelectionAndAnswersTheMouse) {
    w32::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    t.inPixels = true;
    t.cx = 200;
    t.cy = 80;
    t.items.push_back(w32::PixelItem("SysTreeView32", "", WS_TABSTOP | WS_BORDER, 7, 0, 0, 200, 4 + 3 * w32::kTreeItemHeight));
    w32::Window* dlg = w32::CreateDialogWindow(nullptr, t, nullptr, PlainDlgProc, 0, false);
    ASSERT_NE(dlg, nullptr);
    w32::Window* tree = w32::FindChild(dlg, 7);
    w32::AttachFolderTree(tree);
    w32::FolderTree* folders = w32::TreeOf(tree);
    w32::MoveFocus(tree);
    // Desktop, My Computer, Local Disk (C:): three rows, all shown, no scroll bar.
    w32::TreeLayout l = w32::LayOutTree(tree);
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.top, 0);
    // My Computer's row: its box lies under the Desktop's icon, its name right of its own icon.
    int rowY = l.list.top + w32::kTreeItemHeight + w32::kTreeItemHeight / 2;
    w32::TreeHit onBox = w32::HitTestTree(tree, l.list.left + w32::TreeItemX(0) + 8, rowY);
    EXPECT_EQ(onBox.line, 1);
    EXPECT_TRUE(onBox.onButton);
    w32::TreeHit onName = w32::HitTestTree(tree, l.list.left + w32::TreeItemX(1) + 30, rowY);
    EXPECT_EQ(onName.line, 1);
    EXPECT_FALSE(onName.onButton);
    EXPECT_EQ(w32::HitTestTree(tree, 5, l.list.bottom + 5).line, -1);

    // Opening the drive adds its folders: now a scroll bar, and selecting the last item scrolls.
    // (The control scrolls to its selection; the renderer draws from where the control keeps it.)
    ASSERT_TRUE(w32::DeliverMessage(tree, w32::kBrowserSelectItem, 0, reinterpret_cast<LPARAM>("C:")));
    w32::DeliverMessage(tree, WM_KEYDOWN, VK_ADD, 0);
    w32::DeliverMessage(tree, WM_KEYDOWN, VK_END, 0);
    ASSERT_EQ(folders->Selected(), folders->visible.back());
    l = w32::LayOutTree(tree);
    ASSERT_GT(l.count, 3);
    EXPECT_FALSE(l.scrollBar.Empty());
    EXPECT_EQ(l.top, l.count - l.rows);
    w32::PixelImage img;
    w32::RenderClientArea(dlg, 1, img);
    int sel = 0;
    for (int y = l.list.top + (l.rows - 1) * w32::kTreeItemHeight; y < l.list.bottom; ++y)
        for (int x = l.list.left; x < l.list.right; ++x) sel += img.At(x, y) == kSelection;
    EXPECT_GT(sel, 50);  // the last row shown is the selected one
    EXPECT_EQ(img.At(l.scrollBar.left, l.scrollBar.top), kHighlight);  // the raised arrow button
    w32::DestroyWindowObject(dlg);
}

TEST(WrapTextTest, BreaksAsWordWrappingDialogTextDoes) {
    const w32::DialogFont* font = w32::DialogFont::At(1);
    ASSERT_NE(font, nullptr);
    struct Case {
        const char* name;
        std::u32string text;
        int width;
        std::vector<std::u32string> lines;
    };
    int w = font->Width(std::u32string(U"alpha beta"));
    const Case cases[] = {
        {"fits", U"alpha beta", w, {U"alpha beta"}},
        {"breaksAtTheSpace", U"alpha beta", w - 1, {U"alpha", U"beta"}},
        {"dropsSpacesAtTheBreak", U"alpha    beta", font->Width(std::u32string(U"alpha  ")), {U"alpha", U"beta"}},
        {"keepsLineFeeds", U"one\ntwo", 500, {U"one", U"two"}},
        {"dropsCarriageReturns", U"one\r\ntwo", 500, {U"one", U"two"}},
        {"longWordBrokenAtTheEdge", U"abcdefghij", font->Width(std::u32string(U"abcde")), {U"abcde", U"fghij"}},
        {"emptyLineKept", U"a\n\nb", 500, {U"a", U"", U"b"}},
    };
    for (const Case& c : cases) {
        auto lines = w32::WrapText(c.text, c.width, font);
        std::vector<std::u32string> got;
        for (auto& l : lines) got.push_back(c.text.substr(l.begin, l.end - l.begin));
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

// The message box is laid out in pixels from the text's measures: every line fits the text
// control, the icon stands left of the text, the buttons are centred below both, and the box
// is no wider than the screen.
TEST_F(RenderTest, TheMessageBoxIsLaidOutFromItsTextMeasures) {
    const w32::DialogFont* font = w32::DialogFont::At(1);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(w32::ActiveFrontEnd(), nullptr);
    struct Case {
        const char* name;
        const char* text;
        UINT type;
        size_t buttons;
        size_t minLines;
    };
    const Case cases[] = {
        {"shortQuestion", "Want you run it?", MB_YESNO | MB_ICONQUESTION, 2, 1},
        {"longQuestion",
         "Lumivane is succesfully installed.You can found the program into your Startup folder, it will be automatic "
         "run at next logon. Want you run Lumivane immediatelly?",
         MB_YESNO | MB_ICONQUESTION, 2, 2},
        {"errorBox", "Exception EResNotFound in module setup at 00001234.\nResource InstallationData not found.",
         MB_OK | MB_ICONSTOP, 1, 2},
        {"noIcon", "Plain words.", MB_OKCANCEL, 2, 1},
        {"oneLongWord", "C:\\AVeryLongFolderNameWithoutAnySpaceThatCannotBeBrokenAtAWordBoundaryAtAllReally\\more",
         MB_OK, 1, 2},
    };
    int screen = GetSystemMetrics(SM_CXSCREEN);
    for (const Case& c : cases) {
        w32::DialogTemplate t = w32::MessageBoxTemplate(c.text, "Caption", c.type);
        ASSERT_TRUE(t.inPixels);
        EXPECT_LE(t.cx + 2 * w32::kFrameX, screen) << c.name;
        const w32::DialogItemTemplate* text = nullptr;
        const w32::DialogItemTemplate* icon = nullptr;
        std::vector<const w32::DialogItemTemplate*> buttons;
        for (auto& it : t.items) {
            if (it.className == "Button") buttons.push_back(&it);
            else if ((it.style & SS_TYPEMASK) == SS_ICON) icon = &it;
            else text = &it;
        }
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_EQ(icon != nullptr, (c.type & MB_ICONMASK) != 0) << c.name;
        ASSERT_EQ(buttons.size(), c.buttons) << c.name;
        // Each laid line fits the control, and the lines hold every character of the text.
        w32::Label l = w32::MakeLabel(text->text, false);
        auto lines = w32::WrapText(l.text, text->cx, font);
        EXPECT_GE(lines.size(), c.minLines) << c.name;
        EXPECT_LE(int(lines.size()) * w32::kLineHeight, text->cy) << c.name;
        std::string flat, want = c.text;
        for (char ch : text->text) if (ch != '\n' && ch != ' ') flat.push_back(ch);
        want.erase(std::remove_if(want.begin(), want.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), want.end());
        EXPECT_EQ(flat, want) << c.name;
        if (icon) {
            EXPECT_LE(icon->x + icon->cx, text->x) << c.name;
        }
        int left = buttons.front()->x, right = buttons.back()->x + buttons.back()->cx;
        EXPECT_NEAR(left, t.cx - right, 1) << c.name;
        for (auto* b : buttons) {
            EXPECT_GE(b->y, text->y + text->cy) << c.name;
            if (icon) {
                EXPECT_GE(b->y, icon->y + icon->cy) << c.name;
            }
            EXPECT_LE(b->y + b->cy, t.cy) << c.name;
        }
    }
}

// A script's snapshot of a .png file is the waiting window's framed picture.
TEST_F(RenderTest, AScriptSnapshotToPngIsTheFramedWindow) {
    std::string snap = machine_.Root() + "/prompt.png";
    lvtest::WriteFile(machine_.Root() + "/script.txt", "snapshot \"" + snap + "\"\nclick no\n");
    EXPECT_EQ(MessageBoxA(nullptr, "Want you run it?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    w32::DialogTemplate t = w32::MessageBoxTemplate("Want you run it?", "Question", MB_YESNO | MB_ICONQUESTION);
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, snap.c_str()));
    EXPECT_EQ(int(read.width), t.cx + 2 * w32::kFramedBorder);
    EXPECT_EQ(int(read.height), t.cy + 2 * w32::kFramedBorder + w32::kFramedCaption);
    png_image_free(&read);
}

TEST_F(RenderTest, PngFilesReadBackAsDrawn) {
    HWND h = Open("DialogBoxWellcome");
    w32::PixelImage img = Client(h);
    std::string file = machine_.Root() + "/welcome.png";
    std::string why;
    ASSERT_TRUE(w32::WritePng(img, file, &why)) << why;
    EXPECT_FALSE(lvtest::FileExists(file + ".part"));

    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, file.c_str()));
    read.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, bytes.data(), 0, nullptr));
    ASSERT_EQ(int(read.width), img.width);
    ASSERT_EQ(int(read.height), img.height);
    size_t differ = 0;
    for (size_t i = 0; i < img.pixels.size(); ++i) {
        uint32_t p = uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
        differ += p != img.pixels[i];
    }
    EXPECT_EQ(differ, 0u);

    // A folder that does not exist: a reason, and nothing left behind.
    std::string bad = machine_.Root() + "/no-such-folder/x.png";
    EXPECT_FALSE(w32::WritePng(img, bad, &why));
    EXPECT_NE(why.find("no-such-folder"), std::string::npos) << why;
    EXPECT_FALSE(w32::WritePng(w32::PixelImage{}, machine_.Root() + "/empty.png", &why));
    EXPECT_FALSE(lvtest::FileExists(machine_.Root() + "/empty.png"));
    DestroyWindow(h);
}

}  // namespace
