// Japanese text in the dialogs of a machine whose code page is 932: the dialog font has no such
// glyphs, so they come from the font the system's font configuration names for the language. The
// same run with a font configuration that knows no fonts draws them as '?': the pictures of the
// two runs must differ, which they would not if the fallback font were never used.
#include <gtest/gtest.h>

#include <filesystem>

#include "SetupRun.h"

using namespace lvtest;

namespace {

struct Pictures {
    int exitCode = -1;
    std::string err, welcome, browser;
};

Pictures Play(bool systemFonts) {
    TestMachine m("codepage = 932\n");
    std::filesystem::create_directories(m.Host("C:\\") + "/日本語フォルダ");
    std::string welcome = m.Root() + "/welcome.png", browser = m.Root() + "/browser.png";
    std::string script = m.Root() + "/script.txt", fonts = m.Root() + "/fonts.conf";
    WriteFile(script, "expect dialog \"Lumivane Setup\"\n"
                      "type 1002 \"C:\\日本語フォルダ\"\n"
                      "snapshot \"" + welcome + "\"\n"
                      "key Alt+B\n"
                      "expect browser \"Browse for Folder\"\n"
                      "snapshot \"" + browser + "\"\n"
                      "click cancel\n"
                      "expect dialog \"Lumivane Setup\"\n"
                      "click cancel\n");
    WriteFile(fonts, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    std::vector<std::string> env{"W32_SCRIPT=" + script};
    if (!systemFonts) env.push_back("FONTCONFIG_FILE=" + fonts);
    Pictures p;
    std::string out;
    p.exitCode = RunProgram({LV_BUILD_DIR "/setup"}, env, &out, &p.err);
    p.welcome = ReadFile(welcome);
    p.browser = ReadFile(browser);
    return p;
}

TEST(CjkText, DoubleByteTextIsDrawnWithTheFontOfItsLanguage) {
    Pictures with = Play(true), without = Play(false);
    ASSERT_EQ(with.exitCode, 0) << with.err;
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_EQ(with.err.find("no font for"), std::string::npos) << with.err;
    EXPECT_NE(without.err.find("w32: no font for the text of code page 932 (language ja)"), std::string::npos)
        << without.err;
    ASSERT_FALSE(with.welcome.empty());
    ASSERT_FALSE(with.browser.empty());
    ASSERT_FALSE(without.welcome.empty());
    EXPECT_NE(with.welcome, without.welcome) << "the field's text is drawn as '?' with the system's fonts too";
    EXPECT_NE(with.browser, without.browser) << "the browser's tree and status line are drawn as '?'";
}

}  // namespace
