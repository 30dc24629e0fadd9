// The dialog manager's input logic that every front end shares: an edit control reached by the
// dialog manager has its text selected; the edit control's selection under keys, clicks, drags and
// pastes (double-byte characters whole); a push button that acts on release over it; the folder
// tree's paging, open/close keys and type-ahead.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/frontend.h"
#include "shell32/browse.h"
#include "shell32/browse_tree.h"
#include "resource.h"
#include "startup/startup.h"
#include "support/TestMachine.h"
#include "user32/button_control.h"
#include "user32/dialog_input.h"
#include "user32/edit_control.h"
#include "w32/windows.h"

namespace {

constexpr int kField = IDC_FOLDER_FIELD;
std::vector<int> g_commands;  // the BN_CLICKED ids that reached the dialog

INT_PTR CALLBACK FieldDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetDlgItemTextA(dlg, kField, "C:\\Program Files");
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) g_commands.push_back(LOWORD(wp));
    return FALSE;
}

class DialogInputTest : public ::testing::Test {
protected:
    explicit DialogInputTest(const std::string& profile = "") : machine_(profile) {}
    void SetUp() override {
        w32::ProcessAttach();
        g_commands.clear();
        HMODULE setup = LoadLibraryExA(LV_BUILD_DIR "/setup", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup, nullptr);
        dlg_ = CreateDialogParamA(setup, "DialogBoxWellcome", nullptr, FieldDlgProc, 0);
        ASSERT_NE(dlg_, nullptr);
        ShowWindow(dlg_, SW_SHOW);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
    }
    w32::Window* Dlg() { return w32::GetWindow(dlg_); }
    w32::Window* Control(int id) { return w32::FindChild(Dlg(), id); }
    void Key(w32::KeyName k, bool shift = false) {
        w32::KeyPress p;
        p.key = k;
        p.shift = shift;
        w32::DialogKey(Dlg(), p);
    }
    void Type(const std::string& ansi, bool alt = false) {
        for (char c : ansi) {
            w32::KeyPress p;
            p.key = w32::KeyName::Char;
            p.ch = c;
            p.alt = alt;
            w32::DialogKey(Dlg(), p);
        }
    }
    std::string Field() {
        char buf[300];
        GetDlgItemTextA(dlg_, kField, buf, sizeof buf);
        return buf;
    }
    void SetField(const std::string& text, int anchor, int caret) {
        SetDlgItemTextA(dlg_, kField, text.c_str());
        SetFocus(GetDlgItem(dlg_, kField));
        SendDlgItemMessageA(dlg_, kField, EM_SETSEL, WPARAM(anchor), LPARAM(caret));
    }
    // The selection as "start-end".
    std::string Selection() {
        DWORD from = 0, to = 0;
        SendDlgItemMessageA(dlg_, kField, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return std::to_string(from) + "-" + std::to_string(to);
    }

    lvtest::TestMachine machine_;
    HWND dlg_ = nullptr;
};

TEST_F(DialogInputTest, TheDialogManagerSelectsTheTextOfTheFieldItFocuses) {
    // The first focus: typing replaces the default folder instead of appending to it.
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kField);
    EXPECT_EQ(Selection(), "0-16");
    Type("D:\\Apps");
    EXPECT_EQ(Field(), "D:\\Apps");
    // By Tab round the dialog, and by the label's mnemonic.
    for (int i = 0; i < 4; ++i) Key(w32::KeyName::Tab);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kField);
    EXPECT_EQ(Selection(), "0-7");
    Key(w32::KeyName::Tab);
    Type("p", true);
    EXPECT_EQ(Selection(), "0-7");
    Type("E:\\");
    EXPECT_EQ(Field(), "E:\\");
    // SetFocus from the program leaves the caret at the end, nothing selected.
    SetFocus(GetDlgItem(dlg_, IDOK));
    SetFocus(GetDlgItem(dlg_, kField));
    EXPECT_EQ(Selection(), "3-3");
}

TEST_F(DialogInputTest, SelectionKeysExtendCollapseAndReplace) {
    using K = w32::KeyName;
    struct Step {
        K key;
        bool shift;
    };
    struct Case {
        const char* name;
        int anchor, caret;  // the selection to start from, in "abcdef"
        std::vector<Step> keys;
        const char* typed;  // then typed
        const char* text;   // the text after
        const char* selection;
    } cases[] = {
        {"shift left twice from the end", 6, 6, {{K::Left, true}, {K::Left, true}}, "Z", "abcdZ", "5-5"},
        {"shift home then delete", 3, 3, {{K::Home, true}, {K::Delete, false}}, "", "def", "0-0"},
        {"shift end then backspace", 2, 2, {{K::End, true}, {K::Backspace, false}}, "", "ab", "2-2"},
        {"left collapses to the start", 0, 6, {{K::Left, false}}, "Z", "Zabcdef", "1-1"},
        {"right collapses to the end", 0, 6, {{K::Right, false}}, "Z", "abcdefZ", "7-7"},
        {"home collapses", 2, 4, {{K::Home, false}}, "", "abcdef", "0-0"},
        {"shift right shrinks a backward selection", 5, 1, {{K::Right, true}}, "", "abcdef", "2-5"},
        {"typing replaces a backward selection", 5, 1, {}, "Z", "aZf", "2-2"},
        {"delete without a selection", 2, 2, {{K::Delete, false}}, "", "abdef", "2-2"},
        {"backspace at the start does nothing", 0, 0, {{K::Backspace, false}}, "", "abcdef", "0-0"},
        {"shift left at the start selects nothing", 0, 0, {{K::Left, true}}, "", "abcdef", "0-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetField("abcdef", c.anchor, c.caret);
        for (const Step& s : c.keys) Key(s.key, s.shift);
        Type(c.typed);
        EXPECT_EQ(Field(), c.text);
        EXPECT_EQ(Selection(), c.selection);
    }
}

TEST_F(DialogInputTest, APasteIsTextForTheFieldAndNeverPressesEnter) {
    SetField("C:\\Old", 0, 6);
    w32::PasteText(Dlg(), "D:\\Apps\r\nrm -rf /\n");
    EXPECT_EQ(Field(), "D:\\Apps");
    EXPECT_EQ(Selection(), "7-7");
    EXPECT_TRUE(g_commands.empty());
    // The limit holds for a paste as for typing.
    SendDlgItemMessageA(dlg_, kField, EM_LIMITTEXT, 9, 0);
    w32::PasteText(Dlg(), "\\Lumivane");
    EXPECT_EQ(Field(), "D:\\Apps\\L");
    // A paste while a button has the focus changes nothing and presses nothing.
    SetFocus(GetDlgItem(dlg_, IDOK));
    w32::PasteText(Dlg(), "x\n");
    EXPECT_EQ(Field(), "D:\\Apps\\L");
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(DialogInputTest, ClicksAndDragsPlaceTheCaretAndSelect) {
    SetField("C:\\Program Files", 0, 16);
    SetFocus(GetDlgItem(dlg_, IDOK));
    w32::Window* field = Control(kField);
    // A click into a field places the caret; a drag selects from there; Shift+click extends.
    w32::PointerDown(field, 3, 0, false);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kField);
    EXPECT_EQ(Selection(), "3-3");
    w32::PointerDrag(nullptr, 10, 0);  // outside the field, the front end still says where
    w32::PointerUp(nullptr, 10, 0);
    EXPECT_EQ(Selection(), "3-10");
    EXPECT_EQ(w32::EditOf(field)->anchor, 3);
    EXPECT_EQ(w32::EditOf(field)->caret, 10);
    w32::PointerDown(field, 1, 0, true);
    w32::PointerUp(field, 1, 0);
    EXPECT_EQ(Selection(), "1-3");
    EXPECT_EQ(w32::EditOf(field)->caret, 1);
    Type("Z");
    EXPECT_EQ(Field(), "CZProgram Files");
    // Offsets past the text end there.
    w32::EditPlaceCaret(field, 500, false);
    EXPECT_EQ(Selection(), "15-15");
    w32::EditPlaceCaret(field, -4, false);
    EXPECT_EQ(Selection(), "0-0");
}

// The field scrolls its text itself, as the front end measures it (here the renderer's, no front
// end being chosen): the caret stays in view with as much text before it as fits, and the text
// scrolls back when it fits again.
TEST_F(DialogInputTest, TheFieldKeepsItsCaretInView) {
    w32::Window* field = Control(kField);
    const w32::EditState* e = w32::EditOf(field);
    auto shown = [&](int from, int to) { return w32::EditRunFitsOnScreen(field, Field().substr(size_t(from), size_t(to - from))); };
    // The caret in view, and no more scrolled than it needs.
    auto expectCaretInView = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_LE(e->scroll, e->caret);
        EXPECT_TRUE(shown(e->scroll, e->caret));
        if (e->scroll > 0) {
            EXPECT_FALSE(shown(e->scroll - 1, int(Field().size()))) << "the text could scroll back";
        }
    };
    SetField("", 0, 0);
    std::string typed;
    while (shown(0, int(typed.size()))) {
        typed += "Folder\\";
        Type("Folder\\");
        expectCaretInView("typing");
        ASSERT_LT(typed.size(), 250u);
    }
    EXPECT_EQ(Field(), typed);
    EXPECT_GT(e->scroll, 0) << "typed past the width";
    EXPECT_FALSE(shown(e->scroll - 1, e->caret)) << "as little scrolled as the caret needs";
    Key(w32::KeyName::Home);
    EXPECT_EQ(e->scroll, 0);
    // Left from the end moves the caret inside what is shown: the text stays where it is.
    Key(w32::KeyName::End);
    int scrolled = e->scroll;
    Key(w32::KeyName::Left);
    EXPECT_EQ(e->scroll, scrolled);
    Key(w32::KeyName::End);
    // Deleting from the end brings the start of the text back into view once it all fits.
    while (e->scroll > 0) {
        Key(w32::KeyName::Backspace);
        expectCaretInView("deleting");
    }
    EXPECT_TRUE(shown(0, int(Field().size())));
    // A narrower field keeps the caret in view too.
    SetField(typed, int(typed.size()), int(typed.size()));
    RECT r;
    GetWindowRect(GetDlgItem(dlg_, kField), &r);
    SetWindowPos(GetDlgItem(dlg_, kField), nullptr, 0, 0, (r.right - r.left) / 2, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    expectCaretInView("narrower");
    EXPECT_FALSE(shown(e->scroll - 1, e->caret));
}

TEST_F(DialogInputTest, AButtonActsWhenReleasedOverIt) {
    w32::Window* cancel = Control(IDCANCEL);
    w32::Window* ok = Control(IDOK);
    w32::PointerDown(cancel, 0, 0, false);
    EXPECT_TRUE(g_commands.empty()) << "nothing on the way down";
    EXPECT_EQ(SendDlgItemMessageA(dlg_, IDCANCEL, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
    // Off the button it springs back; back over it, it is pushed again.
    w32::PointerDrag(ok, 0, 0);
    EXPECT_FALSE(IsPressed(cancel));
    w32::PointerDrag(cancel, 0, 0);
    EXPECT_TRUE(IsPressed(cancel));
    w32::PointerUp(cancel, 0, 0);
    EXPECT_EQ(g_commands, std::vector<int>{IDCANCEL});
    EXPECT_FALSE(IsPressed(cancel));
    EXPECT_EQ(w32::PointerCapture(), nullptr);

    // Released elsewhere: nothing happens, not even to the button it was released over.
    g_commands.clear();
    w32::PointerDown(cancel, 0, 0, false);
    w32::PointerUp(ok, 0, 0);
    EXPECT_TRUE(g_commands.empty());
    EXPECT_FALSE(IsPressed(cancel));
    // A disabled button is not pushed at all.
    EnableWindow(GetDlgItem(dlg_, IDCANCEL), FALSE);
    w32::PointerDown(cancel, 0, 0, false);
    EXPECT_FALSE(IsPressed(cancel));
    w32::PointerUp(cancel, 0, 0);
    EXPECT_TRUE(g_commands.empty());
}

// Code page 932: 0x82 0xA0 is one character, and so is 0x95 0x5C (its trail byte is a backslash).
class DoubleByteInputTest : public DialogInputTest {
protected:
    DoubleByteInputTest() : DialogInputTest("codepage = 932\n") {}
};

TEST_F(DoubleByteInputTest, ADoubleByteCharacterIsNeverSplit) {
    const std::string text = "A\x82\xA0" "B\x95\x5C";
    SetField(text, 6, 6);
    Key(w32::KeyName::Left, true);
    EXPECT_EQ(Selection(), "4-6");
    Key(w32::KeyName::Left, true);
    Key(w32::KeyName::Left, true);
    EXPECT_EQ(Selection(), "1-6");
    Key(w32::KeyName::Backspace);
    EXPECT_EQ(Field(), "A");
    // A click on a trail byte lands before its character; EM_SETSEL inside one is kept whole too.
    SetField(text, 0, 0);
    w32::EditPlaceCaret(Control(kField), 2, false);
    EXPECT_EQ(Selection(), "1-1");
    SendDlgItemMessageA(dlg_, kField, EM_SETSEL, 2, 5);
    EXPECT_EQ(Selection(), "1-4");
    // The two bytes typed one after the other go in as one character, replacing the selection.
    Type("\x82\xA0");
    EXPECT_EQ(Field(), "A\x82\xA0\x95\x5C");
    // With room for one byte only, neither goes in.
    SendDlgItemMessageA(dlg_, kField, EM_LIMITTEXT, 6, 0);
    Type("\x82\xA0");
    EXPECT_EQ(Field(), "A\x82\xA0\x95\x5C");
    Type("x");
    EXPECT_EQ(Field(), "A\x82\xA0x\x95\x5C");
    // A paste cut at the limit keeps whole characters.
    SendDlgItemMessageA(dlg_, kField, EM_LIMITTEXT, 8, 0);
    SetField("abcdef", 0, 0);
    w32::PasteText(Dlg(), "\x82\xA0\x82\xA0\x82\xA0");
    EXPECT_EQ(Field(), "\x82\xA0" "abcdef");
}

// The folder tree control on its own, over a drive with a few folders.
class FolderTreeKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        w32::ProcessAttach();
        for (const char* d : {"Apps", "Archive", "Beta", "Bin", "Corvandel", "Data", "Docs", "Games", "Music", "Photos",
                              "Program Files", "Temp", "Users"})
            lvtest::MakeDirs(machine_.Host(std::string("C:\\") + d));
        lvtest::MakeDirs(machine_.Host("C:\\Apps\\Deep\\Deeper"));
        lvtest::MakeDirs(machine_.Host("C:\\Apps\\Other"));
        const w32::WindowClass* cls = w32::FindWindowClass("SysTreeView32");
        ASSERT_NE(cls, nullptr);
        // Five items show at once (no front end: as the renderer draws the tree).
        tree_ = w32::CreateWindowObject(cls, "", WS_VISIBLE, 0, RECT{0, 0, 100, 4 + 5 * 16}, nullptr, nullptr, 0);
        w32::AttachFolderTree(tree_);
        ASSERT_TRUE(w32::DeliverMessage(tree_, w32::kBrowserSelectItem, 0, reinterpret_cast<LPARAM>("C:")));
    }
    void TearDown() override { w32::DestroyWindowObject(tree_); }
    std::string Selected() { return w32::TreeOf(tree_)->Selected()->name; }
    void Down(WPARAM vk) { w32::DeliverMessage(tree_, WM_KEYDOWN, vk, 0); }
    void Char(char c) { w32::DeliverMessage(tree_, WM_CHAR, (unsigned char)c, 0); }
    size_t Lines() { return w32::TreeOf(tree_)->lines.size(); }
    int Top() { return w32::TreeOf(tree_)->top; }
    int SelectedLine() { return w32::TreeOf(tree_)->selected; }

    lvtest::TestMachine machine_;
    w32::Window* tree_ = nullptr;
};

TEST_F(FolderTreeKeysTest, PagesOpensClosesAndJumpsByLetter) {
    // '+' opens the drive (its folders listed now: ours and the machine's own "Documents and
    // Settings" and "WINDOWS"), '-' closes it, the keypad's keys alike.
    size_t closed = Lines();
    Char('+');
    EXPECT_EQ(Lines(), closed + 15);
    Down(VK_SUBTRACT);
    EXPECT_EQ(Lines(), closed);
    Down(VK_ADD);
    EXPECT_EQ(Lines(), closed + 15);
    // A page is the lines shown less one.
    Down(VK_NEXT);
    EXPECT_EQ(Selected(), "Bin");
    Down(VK_NEXT);
    Down(VK_NEXT);
    EXPECT_EQ(Selected(), "Program Files");
    Down(VK_NEXT);
    Down(VK_NEXT);
    EXPECT_EQ(Selected(), "WINDOWS") << "the last line stops it";
    Down(VK_PRIOR);
    EXPECT_EQ(Selected(), "Photos");
    for (int i = 0; i < 10; ++i) Down(VK_PRIOR);
    EXPECT_EQ(Selected(), "Desktop");
    // A letter goes to the next folder starting with it, round to the top; case does not matter.
    Char('b');
    EXPECT_EQ(Selected(), "Beta");
    Char('B');
    EXPECT_EQ(Selected(), "Bin");
    Char('b');
    EXPECT_EQ(Selected(), "Beta");
    Char('w');
    Char('a');
    EXPECT_EQ(Selected(), "Apps");
    Char('q');
    EXPECT_EQ(Selected(), "Apps") << "no folder starts with it";
    // '*' opens everything below the selection.
    Char('*');
    EXPECT_EQ(Lines(), closed + 15 + 3);
    Char('d');
    EXPECT_EQ(Selected(), "Deep");
    Char('d');
    EXPECT_EQ(Selected(), "Deeper");
    Char('-');
    EXPECT_EQ(Selected(), "Deeper") << "nothing to close";
}

// The first line shown follows the selection as far as it must; the wheel moves it alone; a
// smaller tree keeps the selection in view.
TEST_F(FolderTreeKeysTest, TheFirstLineShownFollowsTheSelection) {
    Char('+');
    ASSERT_GT(Lines(), 10u);
    EXPECT_EQ(w32::TreeOf(tree_)->page, 5);
    Down(VK_HOME);
    EXPECT_EQ(Top(), 0);
    for (int i = 0; i < 4; ++i) Down(VK_DOWN);
    EXPECT_EQ(Top(), 0) << "the fifth line is still in view";
    Down(VK_DOWN);
    EXPECT_EQ(SelectedLine(), 5);
    EXPECT_EQ(Top(), 1);
    Down(VK_END);
    EXPECT_EQ(Top(), int(Lines()) - 5);
    Down(VK_UP);
    EXPECT_EQ(Top(), int(Lines()) - 5) << "moving inside the view does not scroll";
    Down(VK_HOME);
    EXPECT_EQ(Top(), 0);
    // The wheel scrolls three lines a notch and leaves the selection out of view; no further than the last page.
    w32::DeliverMessage(tree_, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-WHEEL_DELTA))), 0);
    EXPECT_EQ(Top(), 3);
    EXPECT_EQ(SelectedLine(), 0);
    for (int i = 0; i < 10; ++i) w32::DeliverMessage(tree_, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(short(-WHEEL_DELTA))), 0);
    EXPECT_EQ(Top(), int(Lines()) - 5);
    // The next key brings the selection back.
    Down(VK_DOWN);
    EXPECT_EQ(Top(), 1);
    // Two lines high: the selection stays in view.
    Down(VK_END);
    SetWindowPos(tree_->handle, nullptr, 0, 0, 100, 4 + 2 * 16, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(w32::TreeOf(tree_)->page, 2);
    EXPECT_EQ(Top(), int(Lines()) - 2);
}

}  // namespace
