// The welcome dialog and its folder browser, played through the script front end on the real
// template of build/setup: what ChosenFolder and the dialog's result become for each way out,
// the browser's start, its status line and what a browse leaves in the field.
#include <algorithm>

#include "DialogFixture.h"
#include "driver/InstallState.h"
#include "resource.h"
#include "ui/WelcomeDialog.h"

namespace {

// The folder field and the Browse button as the front end's script names them.
const std::string kField = std::to_string(IDC_FOLDER_FIELD);
const std::string kBrowse = std::to_string(IDC_BROWSE_BUTTON);

class WelcomeDialogTest : public uitest::DialogFixture {
protected:
    explicit WelcomeDialogTest(const std::string& profile = "") : DialogFixture(profile) {}
    INT_PTR Run() { return DialogBoxParamA(setup_, "DialogBoxWellcome", nullptr, WelcomeDlgProc, 0); }
    std::string Chosen() const { return InstallState.ChosenFolder; }
};

TEST_F(WelcomeDialogTest, OffersTheDefaultProgramFilesFolder) {
    Script("expect dialog \"Lumivane Setup\"\nclick cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    auto field = TextsOf(IDC_FOLDER_FIELD);
    ASSERT_FALSE(field.empty());
    EXPECT_EQ(field.front(), "C:\\Program Files");
    EXPECT_EQ(Chosen(), "C:\\Program Files");
}

TEST_F(WelcomeDialogTest, OkWithAnEmptyFieldGivesOneAndAnEmptyFolder) {
    Script("type " + kField + " \"\"\nclick ok\n");
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Chosen(), "");
}

TEST_F(WelcomeDialogTest, CancelAfterAnEditKeepsTheEditedText) {
    Script("type " + kField + " \"D:\\Games\"\nclick cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(Chosen(), "D:\\Games");
}

TEST_F(WelcomeDialogTest, TextLongerThan259CharactersIsCut) {
    std::string typed = "C:\\" + std::string(297, 'x');
    ASSERT_EQ(typed.size(), 300u);
    Script("type " + kField + " \"" + typed + "\"\nclick ok\n");
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Chosen(), typed.substr(0, 259));
}

struct EndCase {
    const char* name;
    const char* actions;
    INT_PTR result;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class WelcomeEndTest : public WelcomeDialogTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WelcomeEndTest, EndsAsWindowsDialogsDo) {
    Script(std::string("type " + kField + " \"E:\\Tools\"\n") + GetParam().actions);
    EXPECT_EQ(Run(), GetParam().result);
    EXPECT_EQ(Chosen(), "E:\\Tools");  // read for Cancel as well as for Ok
}

INSTANTIATE_TEST_SUITE_P(Ways, WelcomeEndTest,
                         ::testing::Values(EndCase{"EnterInTheField", "key Enter\n", IDOK},
                                           EndCase{"Escape", "key Escape\n", IDCANCEL},
                                           EndCase{"CloseBox", "close\n", IDCANCEL},
                                           EndCase{"TabToCancelThenSpace", "key Tab\nkey Tab\nkey Tab\nkey Space\n", IDCANCEL},
                                           EndCase{"TabToOkThenEnter", "key Tab\nkey Tab\nkey Enter\n", IDOK},
                                           EndCase{"ShiftTabWrapsToCancel", "key Shift+Tab\nkey Enter\n", IDCANCEL},
                                           EndCase{"ScriptRunsOut", "", IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WelcomeDialogTest, BrowseCancelledKeepsTheTypedText) {
    Script("type " + kField + " \"C:\\Typed here\"\n"
           "click " + kBrowse + "\n"
           "expect browser \"Browse for Folder\"\n"
           "select \"C:\\WINDOWS\"\n"
           "click cancel\n"
           "expect dialog \"Lumivane Setup\"\n"
           "click ok\n");
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Chosen(), "C:\\Typed here");
    EXPECT_EQ(TextsOf(IDC_FOLDER_FIELD).back(), "C:\\Typed here");
    EXPECT_TRUE(Events("script-error").empty());
    // The browser was asked for file-system folders with a status line, under its title.
    auto browse = machine_.TraceCalls("SHBrowseForFolderA");
    ASSERT_EQ(browse.size(), 1u);
    EXPECT_NE(browse[0].find("\"args\": [\"Please select destination directory\", 5, "), std::string::npos) << browse[0];
}

TEST_F(WelcomeDialogTest, BrowseStartsOnTheTypedFolderAndReturnsTheBareFolder) {
    Script("type " + kField + " \"C:\\windows\"\n"
           "key Alt+B\n"
           "expect browser \"Browse for Folder\"\n"
           "select \"C:\\WINDOWS\\system32\"\n"
           "click ok\n"
           "expect dialog \"Lumivane Setup\"\n"
           "click ok\n");
    EXPECT_EQ(Run(), IDOK);
    // The browser opened on the typed folder: the first status line names it.
    auto status = TextsOf(0x3743);
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[0], "C:\\WINDOWS\\Corvandel\\Lumivane");
    EXPECT_EQ(status.back(), "C:\\WINDOWS\\system32\\Corvandel\\Lumivane");
    // The field and ChosenFolder get the folder without the product's folders.
    EXPECT_EQ(TextsOf(IDC_FOLDER_FIELD).back(), "C:\\WINDOWS\\system32");
    EXPECT_EQ(Chosen(), "C:\\WINDOWS\\system32");
    EXPECT_TRUE(Events("script-error").empty());
}

struct StatusCase {
    const char* name;
    const char* select;
    const char* status;
    bool okEnabled;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class BrowserStatusTest : public WelcomeDialogTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BrowserStatusTest, ShowsWhereTheProductWouldGo) {
    Script(std::string("click " + kBrowse + "\nexpect browser \"Browse for Folder\"\n") + GetParam().select +
           "\nclick ok\nexpect browser \"Browse for Folder\"\nclick cancel\nclick cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(TextsOf(0x3743).back(), GetParam().status);
    // OK works only on a folder: on My Computer the click changes nothing and the browser still waits.
    bool browserEndedByOk = Events("script-error").size() > 0;
    EXPECT_EQ(browserEndedByOk, GetParam().okEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Items, BrowserStatusTest,
    ::testing::Values(StatusCase{"DriveRoot", "select \"C:\\\\\"", "C:\\Corvandel\\Lumivane", true},
                      StatusCase{"Folder", "select \"C:\\Program Files\"", "C:\\Program Files\\Corvandel\\Lumivane", true},
                      StatusCase{"MyComputer", "select item \"My Computer\"", "Corvandel\\Lumivane", false},
                      StatusCase{"Desktop", "select item \"Desktop\"", "Corvandel\\Lumivane", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Under code page 932 the folder 表 is the two bytes 0x95 0x5C: its last byte is the backslash's
// code, yet it is no separator, so the status line still needs one before the product's folders.
class DoubleByteBrowserTest : public WelcomeDialogTest {
protected:
    DoubleByteBrowserTest() : WelcomeDialogTest("codepage = 932\n") {}
};

TEST_F(DoubleByteBrowserTest, AFolderEndingInATrailByte5CGetsItsBackslash) {
    ASSERT_TRUE(CreateDirectoryA("C:\\\x95\x5C", nullptr));
    Script("click " + kBrowse + "\nexpect browser \"Browse for Folder\"\nselect \"C:\\\\\xE8\xA1\xA8\"\nclick ok\nclick ok\n");
    EXPECT_EQ(Run(), IDOK);
    EXPECT_TRUE(Events("script-error").empty());
    EXPECT_EQ(Chosen(), "C:\\\x95\x5C");
    auto status = TextsOf(0x3743);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "C:\\\xE8\xA1\xA8\\Corvandel\\Lumivane");
}

// A snapshot's line as cells: a double-width character takes its cell and leaves the next one empty.
std::vector<std::string> CellsOfLine(const std::string& utf8) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = (unsigned char)utf8[i];
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k) cp = (cp << 6) | ((unsigned char)utf8[i + k] & 0x3F);
        cells.push_back(utf8.substr(i, len));
        bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                    (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6);
        if (wide) cells.push_back("");
        i += len;
    }
    return cells;
}

// Folders named in full-width letters (two cells each, two bytes each in code page 932).
// The corner and the line of a box in a snapshot, in ASCII or in line-drawing characters.
bool IsBoxCorner(const std::string& cell) { return cell == "|" || cell == "\u250C"; }
bool IsBoxLine(const std::string& cell) { return cell == "-" || cell == "\u2500"; }

struct WidePathCase {
    const char* name;
    std::vector<int> letters;  // the folders below C:\Program Files, by their number of letters
    int keptFolders;           // how many of them the status line keeps before Corvandel\Lumivane
    bool shortened;
};
void PrintTo(const WidePathCase& c, std::ostream* os) { *os << c.name; }

class WideStatusTest : public DoubleByteBrowserTest, public ::testing::WithParamInterface<WidePathCase> {};

// The status line (about 60 cells) shortens its path in the middle by the cells the characters take:
// what it shows stays inside the control and ends with the product's folders.
TEST_P(WideStatusTest, ThePathFitsItsControl) {
    const WidePathCase& c = GetParam();
    std::string ansi = "C:\\Program Files", utf8 = "C:\\\\Program Files";
    std::vector<std::string> folders;
    char letter = 0;
    for (int n : c.letters) {
        std::string a, u;
        for (int i = 0; i < n; ++i, letter = char((letter + 1) % 26)) {
            a += "\x82";
            a += char(0x60 + letter);                                  // full-width A..Z in code page 932
            u += "\xEF\xBC";
            u += char(0xA1 + letter);                                  // U+FF21.. in UTF-8
        }
        ansi += "\\" + a;
        utf8 += "\\\\" + u;
        folders.push_back(u);
        ASSERT_TRUE(CreateDirectoryA(ansi.c_str(), nullptr)) << ansi;
    }
    Script("click " + kBrowse + "\nexpect browser \"Browse for Folder\"\nselect \"" + utf8 + "\"\nsnapshot \"" +
           SnapshotPath("browser.txt") + "\"\nclick cancel\nclick cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_TRUE(Events("script-error").empty());
    std::vector<std::vector<std::string>> rows;
    std::string picture = Snapshot("browser.txt");
    for (size_t start = 0, nl; start < picture.size(); start = nl + 1) {
        nl = picture.find('\n', start);
        if (nl == std::string::npos) nl = picture.size();
        rows.push_back(CellsOfLine(picture.substr(start, nl - start)));
    }
    // The tree's box lies below the status line, in the same columns.
    int left = -1, right = -1, statusRow = -1;
    for (int r = 0; r < int(rows.size()) && left < 0; ++r)
        for (int col = 0; col + 10 < int(rows[size_t(r)].size()); ++col)
            if (IsBoxCorner(rows[size_t(r)][size_t(col)]) && IsBoxLine(rows[size_t(r)][size_t(col) + 1]) &&
                IsBoxLine(rows[size_t(r)][size_t(col) + 10])) {
                left = col;
                right = col;
                while (right + 1 < int(rows[size_t(r)].size()) && IsBoxLine(rows[size_t(r)][size_t(right) + 1])) ++right;
                ++right;
                for (int up = r - 1; up >= 0 && statusRow < 0; --up)
                    if (int(rows[size_t(up)].size()) > left + 2 && rows[size_t(up)][size_t(left)] == "C" && rows[size_t(up)][size_t(left) + 1] == ":")
                        statusRow = up;
                break;
            }
    ASSERT_GE(statusRow, 0) << picture;
    ASSERT_GT(right - left, 40) << picture;
    std::string inside, beyond;
    const auto& line = rows[size_t(statusRow)];
    for (int col = left; col < int(line.size()); ++col) (col <= right ? inside : beyond) += line[size_t(col)];
    // Right of the control, up to the browser's frame, nothing of it.
    size_t frame = std::min(beyond.find('|'), beyond.find("\u2502"));
    EXPECT_EQ(beyond.substr(0, frame).find_first_not_of(' '), std::string::npos) << "the path runs past its control:\n" << picture;
    while (!inside.empty() && inside.back() == ' ') inside.pop_back();
    std::string full = "C:\\Program Files";
    for (const std::string& folder : folders) full += "\\" + folder;
    full += "\\Corvandel\\Lumivane";
    if (!c.shortened) {
        EXPECT_EQ(inside, full) << picture;
        return;
    }
    // Shortened: the drive, an ellipsis, and the end of the path, kept whole from the folders
    // that fit, cut inside the one that does not.
    ASSERT_EQ(inside.rfind("C:\\...", 0), 0u) << picture;
    std::string tail = inside.substr(6);
    ASSERT_GE(full.size(), tail.size()) << picture;
    EXPECT_EQ(full.compare(full.size() - tail.size(), tail.size(), tail), 0) << "not the path's end:\n" << picture;
    std::string kept = "\\Corvandel\\Lumivane";
    for (size_t i = folders.size() - size_t(c.keptFolders); i < folders.size(); ++i) kept = "\\" + folders[i] + kept;
    EXPECT_NE(tail.find(kept), std::string::npos) << picture;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WideStatusTest,
    ::testing::Values(WidePathCase{"FitsWhole", {6}, 1, false},
                      WidePathCase{"AWideFolderTooLongIsLeftOut", {24}, 0, true},
                      WidePathCase{"TheWideFolderThatFitsIsKept", {24, 8}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WelcomeDialogTest, BrowserKeysMoveThroughTheTree) {
    // From C:\Program Files: Left goes to the drive, Up to My Computer, Down to the drive again, Right into its first folder.
    Script("click " + kBrowse + "\nexpect browser \"Browse for Folder\"\n"
           "select \"C:\\Program Files\"\nkey Left\nkey Up\nkey Down\nkey Right\n"
           "click ok\nclick ok\n");
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Chosen(), "C:\\Documents and Settings");
}

TEST_F(WelcomeDialogTest, CommandsFromTheFieldDoNothing) {
    HWND dlg = CreateDialogParamA(setup_, "DialogBoxWellcome", nullptr, WelcomeDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    InstallState.ChosenFolder = "unchanged";
    for (WPARAM wp : {MAKEWPARAM(IDC_FOLDER_FIELD, EN_CHANGE), MAKEWPARAM(IDC_FOLDER_FIELD, EN_UPDATE), MAKEWPARAM(IDOK, 1), WPARAM(4711)}) {
        EXPECT_EQ(WelcomeDlgProc(dlg, WM_COMMAND, wp, 0), -1);
        EXPECT_EQ(InstallState.ChosenFolder, "unchanged");
        EXPECT_TRUE(IsWindow(dlg));
    }
    EXPECT_EQ(WelcomeDlgProc(dlg, WM_CLOSE, 0, 0), FALSE);
    EXPECT_EQ(WelcomeDlgProc(dlg, WM_SETFOCUS, 0, 0), FALSE);
    DestroyWindow(dlg);
}

TEST_F(WelcomeDialogTest, TheCallbackAnswersZeroAndIgnoresOtherNotifications) {
    EXPECT_EQ(BrowseCallback(nullptr, 3, 0, 0), 0);
    EXPECT_EQ(BrowseCallback(nullptr, 4, 0, 0), 0);
}

TEST_F(WelcomeDialogTest, AScriptMismatchClosesTheDialogAndIsReported) {
    Script("expect message \"Something else\"\nclick ok\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), IDCANCEL);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 1"), std::string::npos) << err;
    ASSERT_EQ(Events("script-error").size(), 1u);
}

}  // namespace
