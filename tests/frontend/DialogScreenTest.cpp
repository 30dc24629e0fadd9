// What the front ends show and how the dialog manager takes keys: the welcome dialog's picture
// holds every text of its template in full on 80 x 24; the edit control's caret keys; mnemonics
// and focus; and a process with neither a terminal nor a script, which can make no dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/painter.h"
#include "resource.h"
#include "startup/startup.h"
#include "ui/CenterWindow.h"
#include "support/TestMachine.h"
#include "user32/dialog_input.h"
#include "w32/windows.h"

namespace {

// A dialog procedure that only centres its dialog, as both of the installer's do.
INT_PTR CALLBACK PlainDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    if (msg != WM_INITDIALOG) return FALSE;
    CenterWindow(dlg);
    return TRUE;
}

class DialogScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        w32::ProcessAttach();
        setup_ = LoadLibraryExA(LV_BUILD_DIR "/setup", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(setup_, nullptr);
    }
    void Script(const std::string& text) {
        std::string path = machine_.Root() + "/script.txt";
        lvtest::WriteFile(path, text);
        ::setenv("W32_SCRIPT", path.c_str(), 1);
    }
    w32::Window* Dialog(HWND h) { return w32::GetWindow(h); }
    void Key(HWND dlg, w32::KeyName k) {
        w32::KeyPress p;
        p.key = k;
        w32::DialogKey(Dialog(dlg), p);
    }
    void Char(HWND dlg, char c, bool alt = false) {
        w32::KeyPress p;
        p.key = w32::KeyName::Char;
        p.ch = c;
        p.alt = alt;
        w32::DialogKey(Dialog(dlg), p);
    }
    std::string Field(HWND dlg) {
        char buf[300];
        GetDlgItemTextA(dlg, IDC_FOLDER_FIELD, buf, sizeof buf);
        return buf;
    }
    lvtest::TestMachine machine_;
    HMODULE setup_ = nullptr;
};

TEST_F(DialogScreenTest, EveryTextOfTheWelcomeDialogReadsInFull) {
    std::string snap = machine_.Root() + "/welcome.txt";
    Script("snapshot \"" + snap + "\"\nclick cancel\n");
    EXPECT_EQ(DialogBoxParamA(setup_, "DialogBoxWellcome", nullptr, PlainDlgProc, 0), IDCANCEL);
    std::string picture = lvtest::ReadFile(snap);
    for (const char* text : {"Lumivane Setup", "Lumivane v1.0", "This will install Lumivane to your computer.",
                             "Please, read file_id.diz and readme.txt files to additional information.",
                             "To continue choose Program Files path and press Ok button,",
                             "the program will be copied to Brassel\\Lumivane subfolder.",
                             "To escape installation press Cancel button.", "Program Files Path:", "Browse", "Ok",
                             "Cancel", "[X]"})
        EXPECT_NE(picture.find(text), std::string::npos) << text << "\n" << picture;
    // The default button and the focused field are marked; nothing passes column 80.
    EXPECT_NE(picture.find("[[      Ok       ]]"), std::string::npos) << picture;
    size_t start = 0, lines = 0;
    for (size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
        std::string line = picture.substr(start, nl - start);
        size_t cells = 0;
        for (unsigned char c : line) cells += (c & 0xC0) != 0x80;
        EXPECT_LE(cells, 80u) << line;
    }
    EXPECT_EQ(lines, 24u);
}

TEST_F(DialogScreenTest, TheProgressBarIsOneRow) {
    Script("");
    HWND dlg = CreateDialogParamA(setup_, "DialogBoxProgress", nullptr, PlainDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    UpdateWindow(dlg);  // as the installer shows it
    SendDlgItemMessageA(dlg, IDC_PROGRESS_BAR, PBM_SETPOS, 50, 0);
    w32::Screen screen(80, 24);
    w32::PaintScreen(screen, w32::PaintStyle{false, true});
    std::string picture = screen.Text();
    DestroyWindow(dlg);
    int rows = 0;
    for (size_t at = 0; (at = picture.find("[\xe2\x96\x88", at)) != std::string::npos; ++at) ++rows;  // "[█"
    EXPECT_EQ(rows, 1) << picture;
}

TEST_F(DialogScreenTest, TheEditControlTakesCaretKeys) {
    HWND dlg = CreateDialogParamA(setup_, "DialogBoxWellcome", nullptr, PlainDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    SetFocus(GetDlgItem(dlg, IDC_FOLDER_FIELD));  // the caret goes to the end
    for (char c : std::string("C:\\Pgram")) Char(dlg, c);
    EXPECT_EQ(Field(dlg), "C:\\Pgram");
    for (int i = 0; i < 4; ++i) Key(dlg, w32::KeyName::Left);
    Char(dlg, 'r');
    Char(dlg, 'o');
    EXPECT_EQ(Field(dlg), "C:\\Program");
    Key(dlg, w32::KeyName::Home);
    Key(dlg, w32::KeyName::Delete);
    Char(dlg, 'D');
    Key(dlg, w32::KeyName::End);
    Key(dlg, w32::KeyName::Backspace);
    Key(dlg, w32::KeyName::Backspace);
    Key(dlg, w32::KeyName::Right);  // at the end already
    Char(dlg, 'X');
    EXPECT_EQ(Field(dlg), "D:\\ProgrX");
    Key(dlg, w32::KeyName::Home);
    Key(dlg, w32::KeyName::Backspace);  // nothing before the caret
    EXPECT_EQ(Field(dlg), "D:\\ProgrX");
    DestroyWindow(dlg);
}

TEST_F(DialogScreenTest, TabStopsAndMnemonicsMoveTheFocus) {
    HWND dlg = CreateDialogParamA(setup_, "DialogBoxWellcome", nullptr, PlainDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_FOLDER_FIELD);  // the first tab stop
    int expected[] = {IDC_BROWSE_BUTTON, IDOK, IDCANCEL, IDC_FOLDER_FIELD};
    for (int id : expected) {
        Key(dlg, w32::KeyName::Tab);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
    }
    Key(dlg, w32::KeyName::ShiftTab);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDCANCEL);
    Char(dlg, 'p', true);  // Alt+P: the label leads to the field after it
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_FOLDER_FIELD);
    // A plain letter in the field is typed, not taken as a mnemonic.
    Char(dlg, 'b');
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_FOLDER_FIELD);
    DestroyWindow(dlg);
}

TEST_F(DialogScreenTest, NoTerminalAndNoScriptMeansNoDialog) {
    lvtest::TestMachine& m = machine_;
    std::string out, err;
    int code = lvtest::RunProgram({LV_BUILD_DIR "/setup"},
                                  {"W32_MACHINE=" + m.Root(), "W32_TRACE=" + m.TracePath(), "W32_SCRIPT="}, &out, &err);
    EXPECT_EQ(code, 0);
    size_t first = err.find("no dialog can be shown");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("no dialog can be shown", first + 1), std::string::npos) << "said once: " << err;
    auto calls = m.TraceCalls("DialogBoxParamA");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("\"ret\": -1"), std::string::npos) << calls[0];
}

TEST_F(DialogScreenTest, AMissingTemplateCannotBeMade) {
    Script("click ok\n");
    EXPECT_EQ(DialogBoxParamA(setup_, "NoSuchDialog", nullptr, PlainDlgProc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(setup_, "NoSuchDialog", nullptr, PlainDlgProc, 0), nullptr);
    // An owner that is not a window: 0, as Windows answers.
    EXPECT_EQ(DialogBoxParamA(setup_, "DialogBoxWellcome", reinterpret_cast<HWND>(0x1234), PlainDlgProc, 0), 0);
}

}  // namespace
