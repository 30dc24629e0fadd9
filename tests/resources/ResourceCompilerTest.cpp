// The resource compiler on small scripts of its own: the template it encodes (text conversion
// from Windows-1252, quoting, ordinals, named classes, NOT), other resource types, and its errors.
#include <gtest/gtest.h>

#include <cstring>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {

using restest::Le16;
using restest::Le32;

class ResourceCompilerTest : public ::testing::Test {
protected:
    restest::ToolRun Compile(const std::string& script) {
        lvtest::WriteFile(scratch_ / "test.rc", script);
        return restest::RunTool("rc", {"-I", scratch_ / "inc", scratch_ / "test.rc", "-o", scratch_ / "test.res"});
    }
    std::string Resource(LPCSTR name, LPCSTR type) {
        HMODULE m = LoadLibraryExA((scratch_ / "test.res").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(m, nullptr);
        std::string bytes;
        if (HRSRC info = m ? FindResourceA(m, name, type) : nullptr)
            bytes.assign(static_cast<const char*>(LockResource(LoadResource(m, info))), SizeofResource(m, info));
        if (m) FreeLibrary(m);
        return bytes;
    }
    lvtest::TestMachine machine_;
    restest::Scratch scratch_;
};

std::u16string Utf16At(const std::string& bytes, size_t& at) {
    std::u16string s;
    for (uint16_t c; (c = Le16(reinterpret_cast<const uint8_t*>(bytes.data()) + at)) != 0; at += 2) s.push_back(c);
    at += 2;
    return s;
}

TEST_F(ResourceCompilerTest, EncodesTheTemplateAsWritten) {
    auto r = Compile(
        "/* a dialog */ 7 DIALOG -1, 2, 0x10, 4\n"
        "CAPTION \"Caf\xE9 \x80 \"\"quoted\"\" C:\\dir\"\n"
        "STYLE WS_POPUP | WS_VISIBLE | NOT WS_VISIBLE\n"
        "BEGIN\n"
        "  CONTROL 5, 0x10, \"MyClass\", WS_CHILD + 1, 1, 2, 3, 4, 0x20 // ordinal text, extended style\n"
        "END\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string t = Resource(MAKEINTRESOURCEA(7), RT_DIALOG);
    ASSERT_GE(t.size(), 18u);
    auto* p = reinterpret_cast<const uint8_t*>(t.data());
    EXPECT_EQ(Le32(p), 0x80000000u | 0x00C00000u);  // CAPTION adds WS_CAPTION; no font, no DS_SETFONT
    EXPECT_EQ(Le16(p + 8), 1);
    EXPECT_EQ(int16_t(Le16(p + 10)), -1);
    EXPECT_EQ(Le16(p + 14), 16);
    size_t at = 22;
    EXPECT_EQ(Utf16At(t, at), u"Caf\u00E9 \u20AC \"quoted\" C:\\dir");
    at = (at + 3) & ~size_t(3);
    EXPECT_EQ(Le32(p + at), 0x40000001u);
    EXPECT_EQ(Le32(p + at + 4), 0x20u);
    EXPECT_EQ(Le16(p + at + 16), 0x10);
    at += 18;
    EXPECT_EQ(Utf16At(t, at), u"MyClass");
    EXPECT_EQ(Le16(p + at), 0xFFFF);
    EXPECT_EQ(Le16(p + at + 2), 5);
    EXPECT_EQ(Le16(p + at + 4), 0);
    EXPECT_EQ(at + 6, t.size());
}

TEST_F(ResourceCompilerTest, FilesComeFromBesideTheScriptThenTheIncludeFolders) {
    lvtest::MakeDirs(scratch_ / "inc");
    lvtest::WriteFile(scratch_ / "inc/data.bin", "from include");
    lvtest::WriteFile(scratch_ / "local.bin", "from beside");
    auto r = Compile("Blob RCDATA \"data.bin\"\nLocal CUSTOM \"local.bin\"\n300 42 \"data.bin\"\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Resource("blob", RT_RCDATA), "from include");
    EXPECT_EQ(Resource("LOCAL", "Custom"), "from beside");
    EXPECT_EQ(Resource("#300", MAKEINTRESOURCEA(42)), "from include");
}

TEST_F(ResourceCompilerTest, ErrorsNameTheLineAndWriteNothing) {
    lvtest::MakeDirs(scratch_ / "inc");
    lvtest::WriteFile(scratch_ / "inc/bad.ico", "not an icon");
    lvtest::WriteFile(scratch_ / "inc/x.bin", "x");
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"A DIALOG 0, 0, 1, 1\nSTYLE WS_NOSUCH\nBEGIN\nEND\n", "line 2: unknown name 'WS_NOSUCH'"},
        {"A DIALOGEX 0, 0, 1, 1\n", "line 1: DIALOGEX: only the standard dialog template form is supported"},
        {"A DIALOG 0, 0, 1, 1\nSTYLE DS_SETFONT\nBEGIN\nEND\n", "line 1: DS_SETFONT without a FONT line"},
        {"A DIALOG 0, 0, 40000, 1\nBEGIN\nEND\n", "line 1: coordinate out of range: 40000"},
        {"A DIALOG 0, 0, 1, 1\nBEGIN\n CONTROL \"x\", 1, \"Static\", 0, 1, 2, 3\nEND\n",
         "line 4: expected ',' but found 'END'"},
        {"A DIALOG 0, 0, 1, 1\nBEGIN\n", "line 3: expected CONTROL or END but found end of script"},
        {"A DIALOG 0, 0, 1, 1\nCAPTION \"open\nBEGIN\nEND\n", "line 2: string is not closed"},
        {"A RCDATA \"missing.bin\"\n", "line 1: cannot find file \"missing.bin\""},
        {"A ICON \"bad.ico\"\n", "line 1: bad.ico: not an icon file"},
        {"A RCDATA \"x.bin\"\na RCDATA \"x.bin\"\n", "line 2: duplicate resource RCDATA A"},
        {"A DIALOG \"x.bin\"\n", "line 1: expected a value but found \"x.bin\""},
        {"A 70000 \"x.bin\"\n", "line 1: bad resource type '70000'"},
        {"A RCDATA \"x.bin\" @\n", "line 1: unexpected character '@'"},
    };
    for (const auto& c : cases) {
        auto r = Compile(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, "rc: " + (scratch_ / "test.rc") + ": " + c.message + "\n");
        EXPECT_FALSE(lvtest::FileExists(scratch_ / "test.res"));
    }
}

}  // namespace
