// restool on built programs: listing, extracting, adding, replacing and deleting resources, with
// the program part kept byte for byte, the permission bits kept and clear failures.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {

using restest::RunTool;

// googletest builds a fresh fixture object for each test, so each test has its own machine_ and
// scratch_. Outputs are judged in two ways: Resource reads them through the loader, and
// ExpectProgramPartKept compares the raw bytes on disk.
class RestoolTest : public ::testing::Test {
protected:
    // The bytes of a resource of a file, as the loader sees them.
    std::string Resource(const std::string& file, LPCSTR name, LPCSTR type, DWORD* error = nullptr) {
        // Opened as a data file, the program is mapped for its resources only and none of its code
        // runs.
        HMODULE m = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // A non-fatal check, since googletest's fatal ones need a void function; the next line
        // therefore handles the null module itself and returns an empty string.
        EXPECT_NE(m, nullptr) << file;
        if (!m) return {};
        // The marker keeps an absent resource apart from one that exists with no bytes, which
        // gives "".
        std::string bytes = "<missing>";
        if (HRSRC info = FindResourceA(m, name, type))
            bytes.assign(static_cast<const char*>(LockResource(LoadResource(m, info))), SizeofResource(m, info));
        else if (error)
            *error = GetLastError();
        // Freed only now, because LockResource points into the mapping: the bytes are copied out
        // before it goes, and the error code is read before another call can change it.
        FreeLibrary(m);
        return bytes;
    }
    // Checks that `file` holds the code and data of `program` unchanged (everything between the
    // header tables at its start and its resource segment) and has its permission bits.
    void ExpectProgramPartKept(const std::string& file, const std::string& program = restest::BarePath()) {
        // With no second argument the comparison is against the bare program; tests that start
        // from the setup program must pass its path.
        std::string original = lvtest::ReadFile(program), whole = lvtest::ReadFile(file);
        restest::ProgramParts a = restest::PartsOf(original), b = restest::PartsOf(whole);
        // A fatal check in a helper leaves only the helper, so the calling test goes on. It stands
        // before the offsets are used, as they mean nothing for a file that did not parse.
        ASSERT_TRUE(a.valid && b.valid) << file;
        // Resources may grow or shrink, but their segment must begin at the same file offset, or
        // the code and data before it would have moved.
        EXPECT_EQ(a.segmentOffset, b.segmentOffset) << file;
        // Each range starts at its own file's codeStart, which leaves the header tables out, and
        // ends where the resource segment begins. Ranges of different length compare unequal too.
        EXPECT_TRUE(original.compare(a.codeStart, a.segmentOffset - a.codeStart, whole, b.codeStart,
                                     b.segmentOffset - b.codeStart) == 0)
            << file << ": program part changed";
        EXPECT_EQ(restest::ModeOf(file), restest::ModeOf(program)) << file;
    }
    // Skips names that begin with a dot, and with them "." and "..". A directory that cannot be
    // opened gives an empty list.
    std::vector<std::string> FilesIn(const std::string& dir) {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            ::closedir(d);
        }
        // readdir promises no order, so the names are sorted before they are compared with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    lvtest::TestMachine machine_;
    restest::Scratch scratch_;
};

TEST_F(RestoolTest, ListsEveryResourceOfTheSetupProgram) {
    auto r = RunTool("restool", {"list", restest::SetupPath()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string payloadSize = std::to_string(lvtest::ReadFile(restest::PayloadPath()).size());
    // Types come in the order of their numbers (ICON 3, DIALOG 5, RCDATA 10, GROUP_ICON 14), and
    // names are printed in upper case. Sizes that depend on the build are taken from the loader or
    // from the source files, so a changed payload or licence text does not break the test.
    std::string expected = "ICON\t1\t744\n"
                           "ICON\t2\t744\n"
                           "DIALOG\tDIALOGBOXPROGRESS\t" + std::to_string(Resource(restest::SetupPath(), "DialogBoxProgress", RT_DIALOG).size()) + "\n"
                           "DIALOG\tDIALOGBOXWELLCOME\t" + std::to_string(Resource(restest::SetupPath(), "DialogBoxWellcome", RT_DIALOG).size()) + "\n"
                           "RCDATA\tFONTLICENSE\t" + std::to_string(lvtest::ReadFile(restest::BuildPath("fonts/LiberationSans-LICENSE.txt")).size()) + "\n"
                           "RCDATA\tINSTALLATIONDATA\t" + payloadSize + "\n"
                           "GROUP_ICON\tMAINICON\t20\n"
                           "GROUP_ICON\tSETUPICON\t20\n";
    EXPECT_EQ(r.out, expected);
    // Listing a program without resources is a success with empty output, not a failure.
    auto bare = RunTool("restool", {"list", restest::BarePath()});
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out, "");
}

TEST_F(RestoolTest, ExtractGivesTheBytesTheLoaderSees) {
    // The first two fields are the spelling given to the tool, the last two what the loader is
    // asked for. The pairs differ on purpose: lower case, a bare type number and an RT_ prefix
    // must all reach the same resource.
    struct Case {
        const char* type;
        const char* name;
        LPCSTR loaderName;
        LPCSTR loaderType;
    } cases[] = {
        {"DIALOG", "DialogBoxWellcome", "DIALOGBOXWELLCOME", RT_DIALOG},
        {"rcdata", "installationdata", "InstallationData", RT_RCDATA},
        {"10", "INSTALLATIONDATA", "InstallationData", RT_RCDATA},
        {"ICON", "2", MAKEINTRESOURCEA(2), RT_ICON},
        {"14", "SetupIcon", "SETUPICON", RT_GROUP_ICON},
        {"RT_GROUP_ICON", "MAINICON", "MainIcon", RT_GROUP_ICON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        // The cases share one output path, so each extraction after the first also has to replace
        // an existing file.
        std::string out = scratch_ / "extracted";
        auto r = RunTool("restool", {"extract", restest::SetupPath(), c.type, c.name, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lvtest::ReadFile(out), Resource(restest::SetupPath(), c.loaderName, c.loaderType));
    }
}

TEST_F(RestoolTest, SetAddsAndReplacesDeleteRemoves) {
    std::string extra = scratch_ / "extra.bin", payload = scratch_ / "payload.bin";
    // The explicit length of 10 (5 + 1 + 4) keeps the NUL and what follows it; built from the
    // pointer alone, the string would end after "extra".
    lvtest::WriteFile(extra, std::string("extra\0data", 10));
    lvtest::WriteFile(payload, std::string(100000, 'p'));
    // The steps form a chain: the setup program gives added, added gives replaced, and replaced
    // gives deleted. A fault in one output therefore shows in the later steps as well.
    std::string added = scratch_ / "added", replaced = scratch_ / "replaced", deleted = scratch_ / "deleted";

    auto r = RunTool("restool", {"set", restest::SetupPath(), "RCDATA", "Extra", extra, "-o", added});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Resource(added, "EXTRA", RT_RCDATA), std::string("extra\0data", 10));
    EXPECT_EQ(Resource(added, "InstallationData", RT_RCDATA), lvtest::ReadFile(restest::PayloadPath()));
    EXPECT_EQ(Resource(added, "DialogBoxWellcome", RT_DIALOG), Resource(restest::SetupPath(), "DialogBoxWellcome", RT_DIALOG));
    ExpectProgramPartKept(added, restest::SetupPath());

    // The name is spelled in another case than the stored one, so the tool has to find the
    // existing entry instead of adding a second.
    r = RunTool("restool", {"set", added, "RCDATA", "installationDATA", payload, "-o", replaced});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Resource(replaced, "InstallationData", RT_RCDATA), std::string(100000, 'p'));
    auto list = RunTool("restool", {"list", replaced});
    EXPECT_NE(list.out.find("RCDATA\tINSTALLATIONDATA\t100000\n"), std::string::npos) << list.out;
    // The second search starts one character after the first hit; finding nothing there proves
    // that the name is listed just once.
    EXPECT_EQ(list.out.find("INSTALLATIONDATA", list.out.find("INSTALLATIONDATA") + 1), std::string::npos);
    ExpectProgramPartKept(replaced, restest::SetupPath());

    r = RunTool("restool", {"delete", replaced, "DIALOG", "dialogboxprogress", "-o", deleted});
    ASSERT_EQ(r.status, 0) << r.err;
    DWORD error = 0;
    EXPECT_EQ(Resource(deleted, "DialogBoxProgress", RT_DIALOG, &error), "<missing>");
    // The error is about the name, not the type, because DialogBoxWellcome is still there under
    // RT_DIALOG.
    EXPECT_EQ(error, DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(Resource(deleted, "DialogBoxWellcome", RT_DIALOG), Resource(restest::SetupPath(), "DialogBoxWellcome", RT_DIALOG));
    ExpectProgramPartKept(deleted, restest::SetupPath());
    // Nothing but the outputs was left behind.
    EXPECT_EQ(FilesIn(scratch_.Dir()), (std::vector<std::string>{"added", "deleted", "extra.bin", "payload.bin", "replaced"}));
}

TEST_F(RestoolTest, DeletingEveryResourceLeavesAnEmptySegmentAndAProgramThatSaysSo) {
    std::string file = scratch_ / "setup";
    // Makes the working copy by adding one more resource; the bare program merely serves as data.
    // The copy is what the loop empties, so the built setup program stays as it was.
    ASSERT_EQ(RunTool("restool", {"set", restest::SetupPath(), "RCDATA", "x", restest::BarePath(), "-o", file}).status, 0);
    auto list = RunTool("restool", {"list", file});
    // The listing was taken before the first deletion and is walked from memory, so changing the
    // file does not disturb the loop.
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::string type = line.substr(0, line.find('\t'));
        // For "ICON\t1\t744" the type has 4 characters, the name starts at 5 and the next tab is
        // at 6, so the length is 6 - 4 - 1 = 1 and the name "1". What list prints must therefore
        // be accepted by delete.
        std::string name = line.substr(type.size() + 1, line.find('\t', type.size() + 1) - type.size() - 1);
        auto r = RunTool("restool", {"delete", file, type, name, "-o", file});  // in place
        ASSERT_EQ(r.status, 0) << line << ": " << r.err;
    }
    EXPECT_EQ(RunTool("restool", {"list", file}).out, "");
    ExpectProgramPartKept(file, restest::SetupPath());
    // The program runs, and fails at once with one line rather than ending as if cancelled.
    std::string out, err;
    int status = lvtest::RunProgram({file}, {"W32_MACHINE=" + (scratch_ / "machine"), "W32_SCRIPT=/dev/null"}, &out, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "setup: this program carries no resources (no dialogs, no payload): it is damaged\n");
}

TEST_F(RestoolTest, SetOnABareProgramAttachesASection) {
    std::string data = scratch_ / "data", out = scratch_ / "out";
    lvtest::WriteFile(data, "hello");
    // "#7" asks for the integer name 7: the loader finds it through MAKEINTRESOURCEA(7), and list
    // prints it without the sign. The listed size 5 is just "hello", with no NUL added.
    auto r = RunTool("restool", {"set", restest::BarePath(), "MYTYPE", "#7", data, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Resource(out, MAKEINTRESOURCEA(7), "mytype"), "hello");
    EXPECT_EQ(RunTool("restool", {"list", out}).out, "MYTYPE\t7\t5\n");
    ExpectProgramPartKept(out);
}

TEST_F(RestoolTest, FailuresAreOneLineAndLeaveNoOutput) {
    std::string out = scratch_ / "out", setup = restest::SetupPath();
    // Status 1 stands for a request that could not be carried out, status 2 for a command line
    // that is itself wrong. Names are reported as the tool stores them, so "Nothing" comes back as
    // NOTHING. The type #70000 is refused because integer types have 16 bits, at most 65535.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the first line on standard error
    } cases[] = {
        {{"extract", setup, "DIALOG", "Nothing", "-o", out}, 1, "restool: " + setup + ": no resource DIALOG NOTHING"},
        {{"delete", setup, "ICON", "9", "-o", out}, 1, "restool: " + setup + ": no resource ICON 9"},
        {{"extract", setup, "#70000", "X", "-o", out}, 1, "restool: bad resource type '#70000'"},
        {{"extract", setup, "RCDATA", "", "-o", out}, 1, "restool: bad resource name ''"},
        {{"list", "/nonexistent"}, 1, "restool: /nonexistent: No such file or directory"},
        {{"set", setup, "RCDATA", "X", "/nonexistent", "-o", out}, 1,
         "restool: /nonexistent: No such file or directory"},
        {{"set", setup, "RCDATA", "X", scratch_.Dir(), "-o", out}, 1, "restool: " + scratch_.Dir() + ": not a regular file"},
        {{"list", "/tmp"}, 1, "restool: /tmp: not a regular file"},
        {{"set", setup, "RCDATA", "X", setup, "-o", "/nonexistent/out"}, 1, "restool: /nonexistent/out: No such file or directory"},
        {{"set", restest::BuildPath("mkicon"), "RCDATA", "X", setup, "-o", out}, 1,
         "restool: " + restest::BuildPath("mkicon") + ": the program has no resource segment (it was linked without one)"},
        {{"frobnicate", setup}, 2, "restool: unknown command 'frobnicate'"},
        {{"extract", setup, "RCDATA", "InstallationData"}, 2, "restool: extract needs -o OUT"},
        {{"list"}, 2, "restool: wrong number of arguments for list"},
        {{}, 2, "restool: no command"},
    };
    for (const auto& c : cases) {
        auto r = RunTool("restool", c.args);
        // Without a newline, find gives npos and substr takes the whole text.
        std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(r.status, c.status) << first;
        EXPECT_EQ(first, c.message);
        // Only failures with status 1 must consist of this single line; after a usage error more
        // text may follow it.
        if (c.status == 1) {
            EXPECT_EQ(r.err, c.message + "\n");
        }
        EXPECT_EQ(r.out, "");
        // The cases place no inputs of their own in the scratch directory, so a name found here
        // would be a full or partial output left by the tool.
        EXPECT_TRUE(FilesIn(scratch_.Dir()).empty()) << c.message;
    }
}

}  // namespace
