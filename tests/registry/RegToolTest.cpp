// The reg tool on a machine: reg.exe's output layout for query, the changes made by add and
// delete (through the same API, so the limited user is refused there too), and REGEDIT4 export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "RegistryHelpers.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {

// Expected on standard error, compared whole with its line end. A missing key and a missing value
// give the same text, and delete and export answer a missing key with it too.
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

// What one run of the tool leaves behind. The two streams are kept apart so that a test can demand
// an error text and an empty output at once.
struct Result {
    int status;
    std::string out, err;
};

// Runs the built tool as a process of its own on the test's machine folder, while the tests
// prepare and check the same registry through the API in their own process. What one side writes,
// the other must find in the store.
class RegTool : public ::testing::Test {
protected:
    // The tool learns which machine to use from W32_MACHINE alone, so the variable must name the
    // root of the very machine the test looks at. Each element of `args` is one argument: spaces
    // and quotes in it need no escaping here.
    Result Reg(const std::vector<std::string>& args, TestMachine& m) {
        std::vector<std::string> argv{LV_BUILD_DIR "/reg"};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r;
        r.status = RunProgram(argv, {"W32_MACHINE=" + m.Root()}, &r.out, &r.err);
        return r;
    }
    // A fatal failure in SetUp keeps the test body from running, so a missing program shows up as
    // one clear message and not as a row of wrong outputs.
    void SetUp() override { ASSERT_TRUE(FileExists(LV_BUILD_DIR "/reg")) << "build the reg target first"; }
};

// The names in `folder` that begin with `prefix`, the exact name included. A folder that cannot be
// opened gives an empty list, because the error goes to `ec` and the loop then has nothing to
// visit.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().filename().string());
    // A directory is read in no particular order; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The output is compared whole, so the blank lines, the four-space gaps and the order are all part
// of the check. The values are expected in an order that is not alphabetical, and the subkey
// appears as its path alone, without its values.
TEST_F(RegTool, QueryShowsValuesThenSubkeys) {
    TestMachine m;
    Result r = Reg({"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\n"
              "    ProgramFilesDir    REG_SZ    C:\\Program Files\n"
              "    CommonFilesDir    REG_SZ    C:\\Program Files\\Common Files\n"
              "    ProductId    REG_SZ    00000-000-0000000-00000\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\n");

    // Asked for as "programs", printed as "Programs": the name matches in any letter case and the
    // output shows the stored spelling.
    r = Reg({"query", "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "/v",
             "programs"},
            m);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\n"
              "    Programs    REG_SZ    C:\\Documents and Settings\\User\\Start Menu\\Programs\n\n");

    // A default value that is not set is shown with a placeholder, unlike a missing named value,
    // which is an error (see QueryErrors).
    r = Reg({"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/ve"}, m);
    EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n"
                     "    (Default)    REG_SZ    (value not set)\n\n");
}

// The second case names a key that exists, so its error comes from the value alone. The last two
// keep a wrong root apart from a wrong option: both point to the usage, but with different first
// lines.
TEST_F(RegTool, QueryErrors) {
    TestMachine m;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"query", "HKLM\\Software\\Missing"}, kNotFound},
        {{"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v", "Missing"}, kNotFound},
        {{"query", "HKXX\\Software"}, "ERROR: Invalid key name.\nType \"REG QUERY /?\" for usage.\n"},
        {{"query", "HKLM\\Software", "/bogus"}, "ERROR: Invalid syntax.\nType \"REG QUERY /?\" for usage.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Result r = Reg(c.args, m);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Nothing may be printed ahead of the error, not even the path line of the existing key in
        // the second case.
        EXPECT_EQ(r.out, "");
    }
}

// Without /t the type is REG_SZ, and a type name is taken in any letter case, as "reg_qword"
// shows. Each case checks the raw bytes and the type, not the text the tool would print.
TEST_F(RegTool, AddStoresWhatTheApiReadsBack) {
    TestMachine m;
    struct Case {
        // What follows "add" and the key on the command line.
        std::vector<std::string> args;
        const char* name;
        DWORD type;
        // The exact stored bytes, built with an explicit length because they contain NULs. Numbers
        // are little-endian: 0x1F becomes 1F 00 00 00, and 4294967296 (2 to the 32nd) sets the
        // fifth of eight bytes. In REG_MULTI_SZ the typed characters \0 part the strings: a\0bc
        // becomes "a", NUL, "bc", NUL and the closing NUL, 6 bytes.
        std::string bytes;
    } cases[] = {
        {{"/v", "ExternalThemes", "/d", "Quadrelle.lvt"}, "ExternalThemes", REG_SZ, std::string("Quadrelle.lvt\0", 14)},
        {{"/ve", "/d", "default"}, "", REG_SZ, std::string("default\0", 8)},
        {{"/v", "Count", "/t", "REG_DWORD", "/d", "0x1F"}, "Count", REG_DWORD, std::string("\x1F\0\0\0", 4)},
        {{"/v", "Big", "/t", "reg_qword", "/d", "4294967296"}, "Big", REG_QWORD, std::string("\0\0\0\0\1\0\0\0", 8)},
        {{"/v", "Bin", "/t", "REG_BINARY", "/d", "00ff5C"}, "Bin", REG_BINARY, std::string("\0\xFF\x5C", 3)},
        {{"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0bc"}, "Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
        {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%SystemRoot%\\x"}, "Path", REG_EXPAND_SZ,
         std::string("%SystemRoot%\\x\0", 15)},
        {{"/v", "Say \"hi\" 100%", "/d", "q\"uote"}, "Say \"hi\" 100%", REG_SZ, std::string("q\"uote\0", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to one key, which the first of them creates. Their value names must stay
        // different: a repeated name would be an overwrite, which is refused here without /f.
        std::vector<std::string> args{"add", "HKCU\\Software\\Corvandel\\Lumivane"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = Reg(args, m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "The operation completed successfully.\n");
        HKEY key = OpenKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane", KEY_QUERY_VALUE);
        ASSERT_NE(key, nullptr);
        std::string got;
        DWORD type = 0;
        EXPECT_EQ(GetBytes(key, c.name, got, &type), ERROR_SUCCESS);
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(type, c.type);
        RegCloseKey(key);
    }
    // "lots" is no number. The check asks just for the type's name in the message and leaves its
    // wording free.
    Result r = Reg({"add", "HKCU\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "lots"}, m);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("REG_DWORD"), std::string::npos);
}

// Covers both verbs that would ask before they change something: add over an existing value, and
// delete. /f stands for the answer.
TEST_F(RegTool, NeverPromptsWithoutATerminal) {
    TestMachine m;
    // The first add needs no /f, since there is no value to overwrite yet.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\P", "/v", "v", "/d", "old"}, m).status, 0);
    // Overwriting needs a yes; standard input is not a terminal, so nothing changes.
    Result r = Reg({"add", "HKCU\\Software\\P", "/v", "v", "/d", "new"}, m);
    EXPECT_EQ(r.status, 1);
    // The refusal has to tell the user which option gets past it.
    EXPECT_NE(r.err.find("/f"), std::string::npos) << r.err;
    HKEY key = OpenKey(HKEY_CURRENT_USER, "Software\\P");
    // Four bytes, since the NUL the tool stored with the string is part of the data.
    EXPECT_EQ(GetBytes(key, "v"), std::string("old", 4));
    r = Reg({"add", "HKCU\\Software\\P", "/v", "v", "/d", "new", "/f"}, m);
    EXPECT_EQ(r.status, 0);
    // Read through the handle opened before the tool ran: a change made by another process is seen
    // through a key that is already open.
    EXPECT_EQ(GetBytes(key, "v"), std::string("new", 4));

    // The key has a value but no /f was given, so the delete is refused and the key must still
    // open.
    r = Reg({"delete", "HKCU\\Software\\P"}, m);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(OpenKey(HKEY_CURRENT_USER, "Software\\P"), nullptr);
    RegCloseKey(key);
}

TEST_F(RegTool, DeleteValuesAndWholeTrees) {
    TestMachine m;
    // Creating the deepest key also creates Tree and A above it, so the delete of the whole tree
    // further down has subkeys to remove.
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Tree\\A\\B");
    RegCloseKey(key);
    key = CreateKey(HKEY_CURRENT_USER, "Software\\Tree");
    // The empty name is the key's default value. The four values are used up in turn: "one" by /v,
    // the default by /ve, "two" and "three" by /va.
    for (const char* n : {"", "one", "two", "three"}) SetString(key, n, "x");

    // Set as "one", deleted as "ONE": the name matches in any letter case.
    Result r = Reg({"delete", "HKCU\\Software\\Tree", "/v", "ONE", "/f"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string v;
    EXPECT_EQ(GetBytes(key, "one", v), ERROR_FILE_NOT_FOUND);
    // The value went with the call before, so the same delete now reports it as missing, even with
    // /f.
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Tree", "/v", "one", "/f"}, m).err, kNotFound);
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Tree", "/ve", "/f"}, m).status, 0);
    EXPECT_EQ(GetBytes(key, "", v), ERROR_FILE_NOT_FOUND);
    // /ve takes the default value and leaves the named ones.
    EXPECT_EQ(GetBytes(key, "two", v), ERROR_SUCCESS);
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Tree", "/va", "/f"}, m).status, 0);
    char name[32];
    DWORD len = sizeof name;
    // No value at index 0 means that /va left none at all. The key itself is still there for the
    // next delete.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    r = Reg({"delete", "HKCU\\Software\\Tree", "/f"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "The operation completed successfully.\n");
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Tree"), nullptr);
    // The delete stops at the named key; its parent stays.
    EXPECT_NE(OpenKey(HKEY_CURRENT_USER, "Software"), nullptr);
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Tree", "/f"}, m).err, kNotFound);
    EXPECT_EQ(Reg({"delete", "HKCU", "/f"}, m).status, 1) << "a root is never deleted";
}

// The tool has no access rule to itself to test: the refusal comes from the API it calls. Both
// writes carry /f, so it cannot be mistaken for the missing yes of an overwrite or a delete.
TEST_F(RegTool, LimitedUserIsRefusedOnTheMachineHive) {
    TestMachine m("user = limited\n");
    Result r = Reg({"add", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane", "/v", "DisplayName",
                    "/d", "Lumivane", "/f"},
                   m);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Access is denied.\n");
    // A refused add must not leave the key behind without its value.
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane"), nullptr);
    r = Reg({"delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AddressBook", "/f"}, m);
    EXPECT_EQ(r.err, "ERROR: Access is denied.\n");
    // The limits are on writing to the machine hive: reading it works, and so does writing to the
    // user's own hive.
    EXPECT_EQ(Reg({"query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "/v", "ProgramFilesDir"}, m).status, 0);
    EXPECT_EQ(Reg({"add", "HKCU\\Software\\Corvandel\\Lumivane", "/v", "ExternalThemes", "/d", "x"}, m).status, 0);
}

// One key with a value of each kind is shown by query and by export, so the two notations can be
// compared: the same DWORD is 0x10 in one and dword:00000010 in the other.
TEST_F(RegTool, QueryRecursiveAndExport) {
    TestMachine m;
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane");
    SetString(key, "", "default");
    SetString(key, "Path", "C:\\Program Files\\\"Quoted\"");
    SetBytes(key, "Count", REG_DWORD, std::string("\x10\0\0\0", 4));
    SetBytes(key, "Bin", REG_BINARY, std::string("\x01\xAB", 2));
    SetBytes(key, "Exp", REG_EXPAND_SZ, std::string("%A%\0", 4));
    // Stored without a closing NUL. Query shows it as plain text, but quoted text in the export
    // could not tell that the NUL is missing, so the bytes are expected there as hex(1):61,62.
    SetBytes(key, "NoNul", REG_SZ, "ab");
    RegCloseKey(key);
    // A key without values still gets its own line in both outputs.
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane\\Empty"));

    // The path is typed in lower case and printed that way after the full root name, while the
    // subkeys below it appear in their stored spelling.
    Result r = Reg({"query", "hkcu\\software\\corvandel", "/s"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\nHKEY_CURRENT_USER\\software\\corvandel\n"
              "\nHKEY_CURRENT_USER\\software\\corvandel\\Lumivane\n"
              "    (Default)    REG_SZ    default\n"
              "    Path    REG_SZ    C:\\Program Files\\\"Quoted\"\n"
              "    Count    REG_DWORD    0x10\n"
              "    Bin    REG_BINARY    01AB\n"
              "    Exp    REG_EXPAND_SZ    %A%\n"
              "    NoNul    REG_SZ    ab\n"
              "\nHKEY_CURRENT_USER\\software\\corvandel\\Lumivane\\Empty\n"
              "\n");

    std::string file = m.Root() + "/out.reg";
    r = Reg({"export", "HKCU\\Software\\Corvandel", file}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    // Lines end in CR LF. In quoted text a backslash and a quote each get a backslash in front, so
    // \"Quoted\" preceded by a folder separator comes out as \\\"Quoted\". The types without a
    // notation of their own carry their number: hex(2) for REG_EXPAND_SZ, hex(1) for a REG_SZ.
    EXPECT_EQ(ReadFile(file),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Corvandel]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Corvandel\\Lumivane]\r\n"
              "@=\"default\"\r\n"
              "\"Path\"=\"C:\\\\Program Files\\\\\\\"Quoted\\\"\"\r\n"
              "\"Count\"=dword:00000010\r\n"
              "\"Bin\"=hex:01,ab\r\n"
              "\"Exp\"=hex(2):25,41,25,00\r\n"
              "\"NoNul\"=hex(1):61,62\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Corvandel\\Lumivane\\Empty]\r\n"
              "\r\n");
    // An existing file is replaced only with /y when nobody can be asked.
    EXPECT_EQ(Reg({"export", "HKCU\\Software\\Corvandel\\Lumivane\\Empty", file}, m).status, 1);
    EXPECT_EQ(Reg({"export", "HKCU\\Software\\Corvandel\\Lumivane\\Empty", file, "/y"}, m).status, 0);
    // The new export is shorter than the old one, and nothing of the old text may remain after it.
    EXPECT_EQ(ReadFile(file), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvandel\\Lumivane\\Empty]\r\n\r\n");
    // /y answers the question about the file, but a missing key is still an error.
    EXPECT_EQ(Reg({"export", "HKCU\\Software\\Missing", file, "/y"}, m).err, kNotFound);
}

TEST_F(RegTool, ExportRefusesNamesThatWouldReadBackAsOtherKeys) {
    // A key line ends at its bracket and no line of the file may break: such names would come
    // back from the file as keys and values that were never there.
    struct Case {
        const char* what;
        // May contain backslashes, which part it into levels: the first case makes the key
        // "a]\r\n[HKEY_LOCAL_MACHINE" with Software and Planted below it. Written out as it
        // stands, it would end one key line and begin another in the machine hive.
        std::string key;    // below HKCU\Software\Ex
        // Empty sets the default value, so that a case about a key name has no special value name.
        std::string value;  // a value name set on that key
        bool refused;
    } cases[] = {
        {"a bracket in a key name", "a]\r\n[HKEY_LOCAL_MACHINE\\Software\\Planted", "", true},
        {"a bracket at the end of a key name", "b]", "", true},
        {"a line feed in a key name", "c\nd", "", true},
        {"a carriage return in a value name", "e", "v\r\"x\"=\"y\"", true},
        {"a line feed in a value name", "f", "v\n[HKEY_LOCAL_MACHINE\\Planted]", true},
        {"brackets and quotes in a value name", "g", "[v]\"\\", false},
        {"an opening bracket in a key name", "h[", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A machine for each case: the export starts at Ex, and a key left by an earlier case
        // would be refused again in a later one.
        TestMachine m;
        HKEY key = CreateKey(HKEY_CURRENT_USER, ("Software\\Ex\\" + c.key).c_str());
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(SetString(key, c.value.c_str(), "data"), ERROR_SUCCESS);
        RegCloseKey(key);
        std::string file = m.Root() + "/out.reg";
        Result r = Reg({"export", "HKCU\\Software\\Ex", file}, m);
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            // Found at position 0, so the message begins with these words.
            EXPECT_EQ(r.err.find("ERROR: The "), 0u) << r.err;
            // The names hold line feeds themselves. Counting exactly one shows that they do not
            // reach the message raw and break it into several lines.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
            EXPECT_FALSE(FileExists(file)) << "nothing is written";
            EXPECT_EQ(NamesStartingWith(m.Root(), "out.reg"), std::vector<std::string>{}) << "no temporary file either";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            // Two key lines, the exported key's and the one below it.
            std::string text = "\n" + ReadFile(file);
            size_t keyLines = 0;
            // Counts brackets at the start of a line. The line feed put before the text lets a
            // bracket on the very first line count too; a bracket inside a quoted value name does
            // not count.
            for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1)) ++keyLines;
            EXPECT_EQ(keyLines, 2u) << text;
        }
    }
}

TEST_F(RegTool, ExportKeepsDoubleByteNamesWhole) {
    // In code page 932 the second byte of a character may be 0x5C ('\') or 0x5D (']'): it is
    // part of the character, neither escaped nor taken for a bracket.
    TestMachine m("codepage = 932\n");
    // Byte by byte, 95 5C would be written as 95 5C 5C and 83 5D would be refused as a bracket in
    // a key name. Both must come out unchanged.
    const std::string table = "\x95\x5C", rush = "\x83\x5D";  // two characters whose second bytes are \ and ]
    HKEY key = CreateKey(HKEY_CURRENT_USER, ("Software\\Ex\\" + rush).c_str());
    ASSERT_NE(key, nullptr);
    // The same character serves as name and as data, since both are written between quotes and
    // escaped there.
    ASSERT_EQ(SetString(key, table.c_str(), table), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string file = m.Root() + "/out.reg";
    Result r = Reg({"export", "HKCU\\Software\\Ex", file}, m);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ex]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ex\\" +
                                  rush + "]\r\n\"" + table + "\"=\"" + table + "\"\r\n\r\n");
}

TEST_F(RegTool, ExportWritesANewFileOfItsOwnAndRenamesIt) {
    // In a shared folder another user may have put a link where a fixed temporary name would
    // be; the export never writes through a name that stands there already.
    TestMachine m;
    const std::string file = m.Root() + "/out.reg", victim = m.Root() + "/victim.txt";
    WriteFile(victim, "not to be overwritten");
    // The links stand at out.reg.tmp-reg, out.reg.tmp and out.reg.reg-XXXXXX and all lead to the
    // same file, so writing through any of them would change its text.
    for (const char* planted : {".tmp-reg", ".tmp", ".reg-XXXXXX"})
        ASSERT_EQ(::symlink(victim.c_str(), (file + planted).c_str()), 0);
    Result r = Reg({"export", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", file}, m);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(victim), "not to be overwritten");
    EXPECT_EQ(ReadFile(file), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\r\n");
    // The planted links are neither used nor removed, and no further name starting with out.reg is
    // left: the export's own temporary file has become out.reg.
    EXPECT_EQ(NamesStartingWith(m.Root(), "out.reg"),
              (std::vector<std::string>{"out.reg", "out.reg.reg-XXXXXX", "out.reg.tmp", "out.reg.tmp-reg"}));
    struct stat st;
    // lstat does not follow a link, so this looks at what stands at the name itself.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this is 0644. A temporary file that is private to its owner would keep
    // 0600 after the rename unless its mode is set.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the mode any new file gets";
}

namespace {
// "L1\L2\...\Ln" below `top`.
std::string Chain(const std::string& top, int levels) {
    std::string path = top;
    for (int i = 1; i <= levels; ++i) path += "\\L" + std::to_string(i);
    return path;
}

// The search goes on one character after each hit, so overlapping hits count as well.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
}  // namespace

TEST_F(RegTool, DeepKeysAreWalkedWithoutRecursion) {
    // The API makes keys 512 levels deep and no deeper; a store from before that limit may hold
    // deeper chains (here 1,000 levels, written straight into it). query /s, export and delete
    // go through either, each key once.
    TestMachine m;
    const std::string top = "HKCU\\Software\\Deep";
    Result r = Reg({"add", Chain(top, 510), "/v", "v", "/d", "bottom", "/f"}, m);  // 512 below the hive
    ASSERT_EQ(r.status, 0) << r.err;
    // One level more makes 513 below the hive, which the API refuses.
    r = Reg({"add", Chain(top, 511), "/f"}, m);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Invalid key name.\n");

    HKEY bottom = OpenKey(HKEY_CURRENT_USER, Chain("Software\\Deep", 510).c_str());
    ASSERT_NE(bottom, nullptr);
    RegCloseKey(bottom);
    // The statement below numbers the new keys from the highest id in use: level 511 gets last + 1
    // and hangs below L510, level 512 gets last + 2 with last + 1 as its parent, and so on up to
    // level 1000 with last + 490. Both `name` and its lower-case form `folded` have to be filled
    // in, since the rows bypass the API.
    const std::string store = m.Root() + "/registry.db";
    // 490 more levels below it, as an old store would hold them.
    ASSERT_EQ(ExecSql(store,
                      "CREATE TEMP TABLE base AS SELECT max(id) AS last, (SELECT id FROM reg_keys WHERE folded = 'l510') "
                      "AS bottom FROM reg_keys;"
                      "INSERT INTO reg_keys(id, parent, name, folded, modified) "
                      "WITH RECURSIVE chain(level) AS (SELECT 511 UNION ALL SELECT level + 1 FROM chain WHERE level < 1000) "
                      "SELECT last + level - 510, CASE level WHEN 511 THEN bottom ELSE last + level - 511 END, "
                      "'L' || level, 'l' || level, 0 FROM chain, base"),
              "");
    const std::string shown = "HKEY_CURRENT_USER\\Software\\Deep";
    r = Reg({"query", top, "/s"}, m);
    ASSERT_EQ(r.status, 0) << r.err;
    // Deep itself and the 1,000 levels below it. The line feed ties the count to path lines.
    EXPECT_EQ(Count(r.out, "\n" + shown), 1001u);
    EXPECT_NE(r.out.find("\n" + Chain(shown, 510) + "\n    v    REG_SZ    bottom\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n" + Chain(shown, 1000) + "\n"), std::string::npos);

    r = Reg({"query", top, "/s", "/v", "v"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    // One value among 1,001 keys: the search has to pass through keys without a match and still
    // count right.
    EXPECT_NE(r.out.find("End of search: 1 match(es) found.\n"), std::string::npos);

    std::string file = m.Root() + "/deep.reg";
    r = Reg({"export", top, file}, m);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = ReadFile(file);
    EXPECT_EQ(Count(text, "\r\n[" + shown), 1001u);
    // The deepest key has no values, so the blank line follows its key line directly.
    EXPECT_NE(text.find("[" + Chain(shown, 1000) + "]\r\n\r\n"), std::string::npos);

    r = Reg({"delete", top, "/f"}, m);
    EXPECT_EQ(r.status, 0) << r.err;
    // The keys past the API's limit must go too, or the delete would not have reached the end of
    // the chain.
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Deep"), nullptr);
    HKEY software = OpenKey(HKEY_CURRENT_USER, "Software");
    EXPECT_NE(software, nullptr) << "only the tree itself goes";
    RegCloseKey(software);
}

TEST_F(RegTool, ADamagedStoreIsReportedNotWalkedForever) {
    // A key of id 0 lists the hive roots as its subkeys, so a walk through it would go round
    // for ever: every verb stops with one line and exit code 1.
    TestMachine m;
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane"));
    // The row puts id 0 below Corvandel. A walk from there would come to the hive roots, then to
    // HKCU, Software, Corvandel and to id 0 again.
    ASSERT_EQ(ExecSql(m.Root() + "/registry.db",
                      "INSERT INTO reg_keys(id, parent, name, folded, modified) SELECT 0, id, 'Loop', 'loop', 0 "
                      "FROM reg_keys WHERE folded = 'corvandel'"),
              "");
    const std::string damaged = "ERROR: The registry store of the machine is damaged (error 1015).\n";
    const std::string file = m.Root() + "/out.reg";
    // Stands at the export's target and must outlive the failed run, although /y allows it to be
    // replaced.
    WriteFile(file, "an export of before");
    // The walks start at different heights above the loop, and one query names the damaged key
    // itself without /s. All of them are to give the same line.
    const std::vector<std::string> commands[] = {
        {"query", "HKCU\\Software", "/s"},
        {"query", "HKCU", "/s", "/v", "x"},
        {"export", "HKCU\\Software\\Corvandel", file, "/y"},
        {"query", "HKCU\\Software\\Corvandel\\Loop"},
        {"delete", "HKCU\\Software\\Corvandel", "/f"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Result r = Reg(args, m);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, damaged);
    }
    EXPECT_EQ(ReadFile(file), "an export of before") << "a failed export leaves the file as it was";
    EXPECT_EQ(NamesStartingWith(m.Root(), "out.reg"), std::vector<std::string>{"out.reg"}) << "and no temporary file";
    // The keys beside the damage are still there.
    HKEY kept = OpenKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane");
    // Lumivane lies below the key that the last command tried to delete, so the failed delete must
    // not have removed part of the tree.
    EXPECT_NE(kept, nullptr);
    RegCloseKey(kept);
}

TEST_F(RegTool, ExportWritesStringsThatAreNotTextOfTheCodePageAsHex) {
    // In code page 932 a lead byte takes the next byte into its character: a string ending in
    // one would swallow its closing quote, one before a quote or a backslash would hide it.
    // Such strings, and bytes the code page does not map, are written as hex(1).
    TestMachine m("codepage = 932\n");
    // The expected hex ends in 00 because the stored NUL is written with the other bytes. The two
    // last cases stay quoted text: in 95 5C 5C the first two bytes are one character and just the
    // final backslash is doubled, and B1 is a character by itself.
    struct Case {
        std::string data;  // without the NUL the value is stored with
        std::string line;
    } cases[] = {
        {"A\x95", "\"v\"=hex(1):41,95,00\r\n"},
        {"\x95", "\"v\"=hex(1):95,00\r\n"},
        {"\x95\"x", "\"v\"=hex(1):95,22,78,00\r\n"},
        {"\x81\x7F", "\"v\"=hex(1):81,7f,00\r\n"},
        {"\xA0", "\"v\"=hex(1):a0,00\r\n"},
        {"\x95\x5C\\", "\"v\"=\"\x95\x5C\\\\\"\r\n"},  // a whole character, then a backslash
        {"A\xB1", "\"v\"=\"A\xB1\"\r\n"},              // a single-byte katakana
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Ex");
        // Each case overwrites the same value, so the file never holds more than the one line
        // under test.
        ASSERT_EQ(SetString(key, "v", c.data), ERROR_SUCCESS);
        RegCloseKey(key);
        std::string file = m.Root() + "/out.reg";
        // From the second case on the file exists already, and without /y the export would be
        // refused.
        Result r = Reg({"export", "HKCU\\Software\\Ex", file, "/y"}, m);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(file), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ex]\r\n" + c.line + "\r\n");
    }
}
