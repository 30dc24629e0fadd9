// The resource compiler on small scripts of its own: the template it encodes (text conversion
// from Windows-1252, quoting, ordinals, named classes, NOT), other resource types, #include and
// #define, and its errors.
#include <gtest/gtest.h>

#include <cstring>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {


// Drives the built rc tool as a separate process on scripts written into a scratch folder, and
// judges it only by what it leaves behind. A successful script is read back through Compile and
// then Resource: the first writes test.res, the second loads it as a data module and returns the
// bytes of one resource, which the tests decode field by field. A failing script is judged by exit
// status, the exact error text and the absence of test.res. Both helpers share the fixture's
// scratch folder, so Resource sees whatever the last Compile wrote.
class ResourceCompilerTest : public ::testing::Test {
protected:
    // Overwrites test.rc on each call, so a test may compile many scripts in turn. The exit status
    // is left to the caller, because the error tests expect a failure.
    restest::ToolRun Compile(const std::string& script) {
        lvtest::WriteFile(scratch_ / "test.rc", script);
        return restest::RunTool("rc", {"-I", scratch_ / "inc", scratch_ / "test.rc", "-o", scratch_ / "test.res"});
    }
    // A missing module or resource gives an empty string, which the callers' size and content
    // checks then catch. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    std::string Resource(LPCSTR name, LPCSTR type) {
        HMODULE m = LoadLibraryExA((scratch_ / "test.res").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(m, nullptr);
        std::string bytes;
        if (HRSRC info = m ? FindResourceA(m, name, type) : nullptr)
            bytes.assign(static_cast<const char*>(LockResource(LoadResource(m, info))), SizeofResource(m, info));
        // The locked pointer leads into the module, so the bytes are copied out before it is
        // freed.
        if (m) FreeLibrary(m);
        return bytes;
    }
    lvtest::TestMachine machine_;
    restest::Scratch scratch_;
};

// Reads little-endian UTF-16 units up to a zero and leaves the offset just behind that zero, ready
// for the next field. The text must be terminated within the bytes.
std::u16string Utf16At(const std::string& bytes, size_t& at) {
    std::u16string s;
    for (uint16_t c; (c = le::Get16(reinterpret_cast<const uint8_t*>(bytes.data()) + at)) != 0; at += 2) s.push_back(c);
    at += 2;
    return s;
}

TEST_F(ResourceCompilerTest, EncodesTheTemplateAsWritten) {
    // The bytes E9 and 80 are é and the euro sign in Windows-1252. NOT takes back the WS_VISIBLE
    // set just before it, and the unquoted 5 makes the control's text an ordinal.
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
    EXPECT_EQ(le::Get32(p), 0x80000000u | 0x00C00000u);  // CAPTION adds WS_CAPTION; no font, no DS_SETFONT
    EXPECT_EQ(le::Get16(p + 8), 1);
    EXPECT_EQ(int16_t(le::Get16(p + 10)), -1);
    EXPECT_EQ(le::Get16(p + 14), 16);
    // The fixed header takes 18 bytes, and the empty menu and class fields two bytes each, so the
    // caption starts at 22.
    size_t at = 22;
    EXPECT_EQ(Utf16At(t, at), u"Caf\u00E9 \u20AC \"quoted\" C:\\dir");
    // Controls start on a 4-byte boundary. Here 22 characters and a zero take 46 bytes, and 22 +
    // 46 = 68 is already aligned.
    at = (at + 3) & ~size_t(3);
    // WS_CHILD + 1, exactly as written: the compiler adds no WS_VISIBLE of its own.
    EXPECT_EQ(le::Get32(p + at), 0x40000001u);
    EXPECT_EQ(le::Get32(p + at + 4), 0x20u);
    EXPECT_EQ(le::Get16(p + at + 16), 0x10);
    at += 18;
    EXPECT_EQ(Utf16At(t, at), u"MyClass");
    // FFFF announces an ordinal in place of a string, and the number follows it.
    EXPECT_EQ(le::Get16(p + at), 0xFFFF);
    EXPECT_EQ(le::Get16(p + at + 2), 5);
    EXPECT_EQ(le::Get16(p + at + 4), 0);
    // The class name ends at 102 and six bytes follow, so the template ends at 108 with no padding
    // behind the last control.
    EXPECT_EQ(at + 6, t.size());
}

TEST_F(ResourceCompilerTest, FilesComeFromBesideTheScriptThenTheIncludeFolders) {
    lvtest::MakeDirs(scratch_ / "inc");
    lvtest::WriteFile(scratch_ / "inc/data.bin", "from include");
    lvtest::WriteFile(scratch_ / "local.bin", "from beside");
    // The last statement gives both name and type as plain numbers, 300 and 42.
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
    // The scratch folder starts without a test.res, so its absence after a run shows that the run
    // wrote none.
    for (const auto& c : cases) {
        auto r = Compile(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, "rc: " + (scratch_ / "test.rc") + ": " + c.message + "\n");
        EXPECT_FALSE(lvtest::FileExists(scratch_ / "test.res"));
    }
}

// A header shared with C code: included relative to the including file, read once, its names
// used as a control id, a style and a resource's number.
TEST_F(ResourceCompilerTest, DefinesFromIncludedHeadersStandForTheirNumbers) {
    lvtest::MakeDirs(scratch_ / "sub");
    // more.h lies only in sub, so it is found from the folder of ids.h. Both headers define
    // IDC_FIELD as 1002, and repeating the same value is no error.
    lvtest::WriteFile(scratch_ / "sub/ids.h",
                      "// control ids\n#pragma once\n#include \"more.h\"\n"
                      "#define IDC_FIELD 1002 /* the field */\n  #  define IDD_MAIN 0x2A\n#define IDC_NONE -1\n");
    lvtest::WriteFile(scratch_ / "sub/more.h", "#pragma once\n#define MY_STYLE 0x40000000L\n#define IDC_FIELD 1002\n");
    auto r = Compile(
        "#include \"sub/ids.h\"\n#include \"sub/ids.h\"\n#\n"
        "IDD_MAIN DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP\nBEGIN\n"
        "  CONTROL \"\", IDC_FIELD, \"Edit\", MY_STYLE | WS_VISIBLE, 1, 2, 3, 4\n"
        "  CONTROL \"\", IDC_NONE, \"Static\", MY_STYLE, 1, 2, 3, 4\n"
        "END\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string t = Resource(MAKEINTRESOURCEA(42), RT_DIALOG);
    // An empty caption ends the header at 24. The first control takes 18 bytes, 4 for its class as
    // an ordinal, 2 for its empty text and 2 for no extra data, ending at 50. Padding moves the
    // second to 52, and it ends at 78.
    ASSERT_EQ(t.size(), 78u);
    auto* p = reinterpret_cast<const uint8_t*>(t.data());
    EXPECT_EQ(le::Get16(p + 8), 2);  // two controls
    EXPECT_EQ(le::Get32(p + 24), 0x50000000u);
    EXPECT_EQ(le::Get16(p + 24 + 16), 1002);
    EXPECT_EQ(le::Get32(p + 52), 0x40000000u);
    // -1 is cut to the 16 bits of the id field.
    EXPECT_EQ(le::Get16(p + 52 + 16), 0xFFFF);
}

TEST_F(ResourceCompilerTest, PreprocessorErrorsNameTheFileAndTheLine) {
    lvtest::MakeDirs(scratch_ / "sub");
    lvtest::WriteFile(scratch_ / "sub/ids.h", "#define IDC_A 5\n#define IDC_B 6\n");
    lvtest::WriteFile(scratch_ / "sub/other.h", "\n#define IDC_A 0x6\n");
    lvtest::WriteFile(scratch_ / "sub/missing.h", "#include \"sub/ids.h\"\n");  // not beside test.rc's folder
    lvtest::WriteFile(scratch_ / "sub/loop1.h", "#include \"loop2.h\"\n");
    lvtest::WriteFile(scratch_ / "sub/loop2.h", "#define X 1\n#include \"loop1.h\"\n");
    lvtest::WriteFile(scratch_ / "sub/bad.rc", "A DIALOG 0, 0, 1, 1\nSTYLE IDC_C\nBEGIN\nEND\n");
    const std::string rc = scratch_ / "test.rc", sub = scratch_.Dir() + "/sub/";
    // Lines are counted per file, so text drawn in from ids.h does not shift the numbers of
    // test.rc. In the last case x.bin does not exist, yet the stray # is what gets reported.
    struct Case {
        std::string script;
        std::string message;
    } cases[] = {
        {"\n#include \"nothere.h\"\n", rc + ": line 2: cannot open include file \"nothere.h\": No such file or directory"},
        {"#include \"sub/missing.h\"\n",
         sub + "missing.h: line 1: cannot open include file \"sub/ids.h\": No such file or directory"},
        {"#include \"sub\"\n", rc + ": line 1: cannot open include file \"sub\": Is a directory"},
        {"#include \"sub/ids.h\"\nA DIALOG 0, 0, 1, 1\nSTYLE IDC_C\nBEGIN\nEND\n", rc + ": line 3: unknown name 'IDC_C'"},
        {"#include \"sub/bad.rc\"\n", sub + "bad.rc: line 2: unknown name 'IDC_C'"},
        {"#include \"sub/ids.h\"\n#include \"sub/other.h\"\n",
         sub + "other.h: line 2: IDC_A redefined as 6; " + sub + "ids.h line 1 defined it as 5"},
        {"#define IDOK 3\n", rc + ": line 1: IDOK redefined as 3; it is predefined as 1"},
        {"#include \"sub/loop1.h\"\n", sub + "loop2.h: line 2: include loop: " + sub + "loop1.h line 1 includes " +
                                              sub + "loop2.h; " + sub + "loop2.h line 2 includes " + sub + "loop1.h"},
        {"#include <windows.h>\n", rc + ": line 1: #include <file> is not supported; write #include \"file\""},
        {"#define IDC_A\n", rc + ": line 1: #define IDC_A: expected a number"},
        {"#define IDC_A IDC_B\n", rc + ": line 1: #define IDC_A: expected a number"},
        {"#ifdef IDC_A\n", rc + ": line 1: unsupported directive #ifdef"},
        {"#pragma code_page(1252)\n", rc + ": line 1: only #pragma once is supported"},
        {"A RCDATA \"x.bin\" # define\n", rc + ": line 1: unexpected character '#'"},
    };
    for (const auto& c : cases) {
        auto r = Compile(c.script);
        EXPECT_EQ(r.status, 1) << c.script;
        // The message already begins with a file's path, since the error may lie in an included
        // file.
        EXPECT_EQ(r.err, "rc: " + c.message + "\n") << c.script;
        EXPECT_FALSE(lvtest::FileExists(scratch_ / "test.res"));
    }
}

}  // namespace
