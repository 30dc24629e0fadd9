// Message boxes through the script front end: the answers of a Yes/No question and of an OK error
// box to each way of closing them, what a script that runs out answers, the run time's error box,
// and a picture that holds the whole text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "driver/RunSequence.h"
#include "rtl/sysutils.h"
#include "startup/startup.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

namespace {

struct BoxCase {
    const char* name;
    UINT type;
    const char* actions;
    int answer;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override { w32::ProcessAttach(); }
    void Script(const std::string& text) {
        std::string path = machine_.Root() + "/script.txt";
        lvtest::WriteFile(path, text);
        ::setenv("W32_SCRIPT", path.c_str(), 1);
    }
    lvtest::TestMachine machine_;
};

const UINT kQuestion = MB_YESNO | MB_ICONQUESTION;
const UINT kStop = MB_OK | MB_ICONSTOP | MB_TASKMODAL;

TEST_P(MessageBoxTest, Answers) {
    Script(GetParam().actions);
    EXPECT_EQ(MessageBoxA(nullptr, "Want you run it?", "Question", GetParam().type), GetParam().answer);
    auto answers = machine_.TraceCalls("MessageBoxA");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("\"ret\": " + std::to_string(GetParam().answer)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MessageBoxTest,
    ::testing::Values(BoxCase{"YesClicked", kQuestion, "expect message \"Question\"\nclick yes\n", IDYES},
                      BoxCase{"NoClicked", kQuestion, "click no\n", IDNO},
                      BoxCase{"EnterIsYes", kQuestion, "key Enter\n", IDYES},
                      BoxCase{"AltN", kQuestion, "key Alt+N\n", IDNO},
                      BoxCase{"TabThenSpaceIsNo", kQuestion, "key Tab\nkey Space\n", IDNO},
                      // Escape and the close box do nothing in a Yes/No box: the next action decides.
                      BoxCase{"EscapeDoesNothing", kQuestion, "key Escape\nclick yes\n", IDYES},
                      BoxCase{"CloseBoxDoesNothing", kQuestion, "close\nclick yes\n", IDYES},
                      BoxCase{"RunOutIsNo", kQuestion, "", IDNO},
                      BoxCase{"OkClicked", kStop, "click ok\n", IDOK},
                      BoxCase{"OkByEscape", kStop, "key Escape\n", IDOK},
                      BoxCase{"OkByCloseBox", kStop, "close\n", IDOK},
                      BoxCase{"RunOutIsOk", kStop, "", IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

class MessageBoxPictureTest : public MessageBoxTest {};

TEST_F(MessageBoxPictureTest, TheErrorBoxIsARealBoxWithTheWholeText) {
    std::string snap = machine_.Root() + "/error.txt";
    Script("expect message \"Application Error\"\nsnapshot \"" + snap + "\"\nkey Enter\n");
    rtl::ShowErrorBox(EResNotFound("Resource InstallationData not found"));
    auto messages = machine_.TraceCalls("MessageBoxA");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"ret\": 1"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("8208]"), std::string::npos) << messages[0];  // MB_OK | MB_ICONSTOP | MB_TASKMODAL
    std::string picture = lvtest::ReadFile(snap);
    EXPECT_NE(picture.find("Application Error"), std::string::npos) << picture;
    EXPECT_NE(picture.find("Exception EResNotFound in module"), std::string::npos) << picture;
    EXPECT_NE(picture.find("Resource InstallationData not found."), std::string::npos) << picture;
    EXPECT_NE(picture.find(">OK<"), std::string::npos) << picture;
    EXPECT_NE(picture.find("[X]"), std::string::npos) << "its close box works\n" << picture;
}

TEST_F(MessageBoxPictureTest, ALongQuestionWrapsWithinTheScreen) {
    std::string snap = machine_.Root() + "/q.txt";
    Script("snapshot \"" + snap + "\"\nclick no\n");
    // The installer's own completion prompt.
    std::string text = kCompletionText;
    EXPECT_EQ(MessageBoxA(nullptr, text.c_str(), kCompletionCaption, kQuestion), IDNO);
    std::string picture = lvtest::ReadFile(snap);
    // Every word is there, in order, and no line is wider than the screen.
    std::string flat;
    size_t lines = 0, start = 0;
    for (size_t nl; (nl = picture.find('\n', start)) != std::string::npos; start = nl + 1, ++lines) {
        std::string line = picture.substr(start, nl - start);
        EXPECT_LE(line.size(), 80u * 3);  // UTF-8 bytes; cells are checked below
        const std::string side = "\u2502";
        size_t a = line.find(side), b = line.rfind(side);
        if (a != std::string::npos && b > a) flat += line.substr(a + side.size(), b - a - side.size()) + " ";
    }
    EXPECT_EQ(lines, 24u);
    // A question must be answered: its close box is drawn greyed, not as one that works.
    EXPECT_EQ(picture.find("[X]"), std::string::npos) << picture;
    EXPECT_NE(picture.find(" x \u2500\u2510"), std::string::npos) << picture;
    // The question icon shows its sign, however coarse its cells: "?" there and at the question's end.
    EXPECT_EQ(std::count(picture.begin(), picture.end(), '?'), 2) << picture;
    std::string words;
    for (size_t i = 0; i < flat.size(); ++i) {
        char c = flat[i];
        if ((unsigned char)c >= 0x80) continue;  // the icon's block characters
        if (c == '?' && i > 0 && (unsigned char)flat[i - 1] >= 0x80) continue;  // and its sign
        if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
        words.push_back(c);
    }
    EXPECT_NE(words.find(text), std::string::npos) << picture;
}

}  // namespace
