// Building payloads: the writer and mkpayload build refuse every payload that would break the
// format's invariants and leave nothing behind when they do; manifests are read as documented.
#include <gtest/gtest.h>

#include <filesystem>

#include "Manifest.h"
#include "PayloadTestSupport.h"
#include "PayloadWriter.h"
#include "SyntheticContent.h"

using namespace payload;
using namespace payloadtest;

namespace {

// Feeds valid and invalid input to the payload writer, the manifest parser and the mkpayload
// program, and compares the error text or exit status with a table or with fixed values.
// BuildError and ManifestError turn a PayloadError into its message, so an accepted case and a
// refused one can share a table, with "" meaning accepted. Tests that touch the disk keep their
// files in a TempDir, which is deleted when the test ends, and look there for leftovers. Payloads
// that do get built are read back through VerifyPayload, Records and Inflate, or through mkpayload
// verify.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal. The assignment to path then copies the name out before the array
        // goes out of scope.
        char tmpl[] = "/tmp/lvbuild-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Counts the direct children that are not directories, without descending. A temporary file
    // left beside the output would therefore raise the count.
    size_t Entries() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(path)) n += !e.is_directory();
        return n;
    }
};

// The message PayloadError carries for a writer, or "" when it builds.
std::string BuildError(const PayloadWriter& w) {
    // The built bytes are dropped, since the outcome is all that matters here. An exception of
    // another type is not caught and fails the calling test.
    try {
        w.WriteToMemory();
        return "";
    } catch (const PayloadError& e) {
        return e.what();
    }
}

// Parses into a fresh writer without building it, so what shows up here are errors raised while
// the manifest is read. The name "m" is what the messages start with, as in "m:2: ...", and dir is
// the folder handed to the parser for source files.
std::string ManifestError(const std::string& text, const std::string& dir = "") {
    try {
        PayloadWriter w;
        ParseManifest(text, "m", dir, w);
        return "";
    } catch (const PayloadError& e) {
        return e.what();
    }
}

}  // namespace

// Limits are tried from both sides where that is cheap: 65535 records pass and 65536 fail, a
// 255-byte name passes and a 256-byte one fails. The count is a 16-bit field, the name length one
// byte, and the sizes and total signed 32-bit values.
TEST(PayloadBuild, WriterRefusesPayloadsThatBreakTheFormat) {
    struct Case {
        const char* what;
        std::function<void(PayloadWriter&)> add;
        const char* error;  // "" when the payload is valid
    } cases[] = {
        {"65535 records", [](PayloadWriter& w) { for (int i = 0; i < 65535; ++i) w.AddBareRecord(3); }, ""},
        {"65536 records", [](PayloadWriter& w) { for (int i = 0; i < 65536; ++i) w.AddBareRecord(3); },
         "65536 records: a payload holds at most 65535"},
        {"a 255-byte name", [](PayloadWriter& w) { w.AddFile(std::string(255, 'n'), "x"); }, ""},
        {"a 256-byte file name", [](PayloadWriter& w) { w.AddDirectory("d"); w.AddFile(std::string(256, 'n'), "x"); },
         "record 2: name of 256 bytes is longer than 255"},
        {"a 256-byte directory name", [](PayloadWriter& w) { w.AddDirectory(std::string(256, 'd')); },
         "record 1: name of 256 bytes is longer than 255"},
        {"a file of 2^31 bytes",
         [](PayloadWriter& w) { w.AddFile("big", SyntheticSource(ContentKind::Zeros, 1ull << 31, 0)); },
         "record 1 (\"big\"): size 2147483648 is more than 2147483647"},
        {"a total of 2^31",
         [](PayloadWriter& w) {
             // Either file alone is within the limit at 1073741824 bytes. Together they make
             // 2147483648, one more than a signed 32-bit total can hold, so the sum has to be
             // checked apart from the single sizes.
             w.AddFile("a", SyntheticSource(ContentKind::Zeros, 1ull << 30, 0));
             w.AddFile("b", SyntheticSource(ContentKind::Zeros, 1ull << 30, 0));
         },
         "total size 2147483648 is more than 2147483647"},
        {"only empty files", [](PayloadWriter& w) { w.AddDirectory("d"); w.AddFile("e", ""); },
         "file records with a total size of 0 (every file is empty)"},
        {"empty and non-empty files", [](PayloadWriter& w) { w.AddFile("e", ""); w.AddFile("f", "x"); }, ""},
        {"no records at all", [](PayloadWriter&) {}, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadWriter w;
        c.add(w);
        // The problem must be known before anything is written, and building must then fail with
        // the very same text. A valid payload gives "" from both.
        EXPECT_EQ(w.FirstProblem(), c.error);
        EXPECT_EQ(BuildError(w), c.error);
    }
}

// A writer made without arguments is a checked one. It throws at the call that asks for a fault,
// without waiting for the build.
TEST(PayloadBuild, DeliberateFaultsNeedAnUncheckedWriter) {
    PayloadWriter w;
    FileFaults f;
    // The content "abc" has 3 bytes, so a size field of 1 would contradict it.
    f.sizeField = 1;
    EXPECT_THROW(w.AddFile("a", "abc", f), PayloadError);
    EXPECT_THROW(w.SetTotal(5), PayloadError);
    EXPECT_THROW(w.SetCount(5), PayloadError);
    EXPECT_THROW(w.TruncateTo(5), PayloadError);
    EXPECT_THROW(w.AppendTrailing("x"), PayloadError);
    EXPECT_THROW(w.AddRawBytes("x"), PayloadError);
    EXPECT_THROW(w.AddBareRecord(2), PayloadError);  // would be read with a body

    // Passing false turns the checks off, so the long name is accepted by AddFile. The build still
    // fails, because a length of 256 does not fit in the single length byte. That is a limit of
    // the encoding, which leaving out the checks cannot lift.
    PayloadWriter unchecked(false);
    unchecked.AddFile(std::string(256, 'n'), "x");  // a name that no payload can hold
    EXPECT_NE(BuildError(unchecked).find("cannot be written"), std::string::npos);
}

TEST(PayloadBuild, WriteFileReplacesAtomicallyAndLeavesNothingOnFailure) {
    TempDir dir;
    std::string out = dir.path + "/InstallationData.bin";
    PayloadWriter good;
    good.AddDirectory("[InstallationDirectory]");
    good.AddFile("a.txt", "hello");
    good.WriteFile(out);
    std::string first = lvtest::ReadFile(out);
    EXPECT_TRUE(VerifyPayload(first).ok());
    // Just the payload itself is in the folder, so a successful write leaves no temporary file
    // either.
    EXPECT_EQ(dir.Entries(), 1u);

    // The target already holds a good payload at this point. A refused write must leave those
    // bytes as they were, which is why they were read into first beforehand.
    PayloadWriter bad;
    bad.AddFile(std::string(300, 'x'), "a");
    EXPECT_THROW(bad.WriteFile(out), PayloadError);
    EXPECT_EQ(lvtest::ReadFile(out), first);  // the old payload is untouched
    EXPECT_EQ(dir.Entries(), 1u);             // and no temporary file is left

    // A writer without records is valid, as the table of the first test shows, so the exception
    // here can come only from the folder that does not exist.
    PayloadWriter missing;
    EXPECT_THROW(missing.WriteFile(dir.path + "/no/such/folder/p.bin"), PayloadError);
}

TEST(PayloadBuild, ManifestErrorsNameTheLine) {
    TempDir dir;
    // The source that the quoted cases refer to. Its name contains a space, so it can be given
    // only in quotes.
    lvtest::WriteFile(dir.path + "/a b.txt", "content");
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"# only a comment\n\n   \n", ""},
        {"dir [InstallationDirectory]\nfile \"the \"\"a b\"\".txt\" \"a b.txt\"\n", ""},
        {"dir x\nfolder y\n", "m:2: unknown directive 'folder'"},
        {"file a.txt missing.txt\n", "m:1: cannot open"},
        {"file \"a b.txt\n", "m:1: unterminated quote"},
        {"dir\n", "m:1: expected: dir NAME"},
        {"file a\n", "m:1: expected: file NAME SOURCE"},
        {"type 2\n", "m:1: type 2 has a body"},
        {"type 70000\n", "m:1: type '70000' is not a number from 0 to 65535"},
        {"type 0x0101\ntype 0\n", ""},
        {"synth a 100 fog\n", "m:1: unknown content kind 'fog'"},
        {"synth a 1k text\n", "m:1: size '1k' is not a number"},
        {"synth a 100 text 7\n", ""},
    };
    // The case text serves as the trace, because the error alone would not tell which manifest
    // produced it.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error = ManifestError(c.text, dir.path);
        // Accepted manifests need a branch of their own: a search for "" matches at position 0 of
        // any string, so the prefix test below would pass whatever the error was.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            // Compares the beginning only, since a message may go on after the expected part, for
            // instance with the path that could not be opened.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

// Covers the quoting rules end to end through the program. A doubled quote inside quotes stands
// for one quote, while a backslash is an ordinary character, so the one before the closing quote
// in the first line does not escape it.
TEST(PayloadBuild, ManifestNamesAndSourcesComeThroughUnchanged) {
    TempDir dir;
    lvtest::MakeDirs(dir.path + "/root/sub");
    lvtest::WriteFile(dir.path + "/root/sub/one two.txt", "first file");
    // This file lies outside the folder given as --root. It is found because the manifest names it
    // by its absolute path, while "sub/one two.txt" is looked up under the root.
    lvtest::WriteFile(dir.path + "/abs.txt", "second file");
    lvtest::WriteFile(dir.path + "/m.txt",
                      "dir \"C:\\Program Files\\\"\n"
                      "file \"say \"\"hi\"\".txt\" \"sub/one two.txt\"\n"
                      "type 3\n"
                      "file abs.txt " + dir.path + "/abs.txt\n"
                      "dir \"\"\n");
    std::string err;
    ASSERT_EQ(RunTool({"mkpayload", "build", dir.path + "/m.txt", "--root", dir.path + "/root", "-o", dir.path + "/p.bin"},
                      nullptr, &err), 0) << err;
    std::string bytes = lvtest::ReadFile(dir.path + "/p.bin");
    auto r = Records(bytes);
    // Stops the test here if the number is wrong, because the lines below index the records
    // directly.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].name, "C:\\Program Files\\");
    EXPECT_EQ(r[1].name, "say \"hi\".txt");
    EXPECT_EQ(Inflate(bytes, r[1]), "first file");
    EXPECT_EQ(r[2].type, 3);
    EXPECT_EQ(Inflate(bytes, r[3]), "second file");
    // A quoted empty name is still a name: it yields a directory record of length 0, whereas a
    // bare "dir" is refused as incomplete.
    EXPECT_EQ(r[4].type, 1);
    EXPECT_EQ(r[4].name, "");
    EXPECT_TRUE(VerifyPayload(bytes).ok());
}

// Exit status 1 means that the payload was refused, status 2 that the command line was. The table
// then builds faulty payloads on purpose and checks which problem verify reports for them.
TEST(PayloadBuild, CommandLineRefusesAndOverrides) {
    TempDir dir;
    lvtest::WriteFile(dir.path + "/a.txt", "some text for a file record");
    lvtest::WriteFile(dir.path + "/good.txt", "dir [InstallationDirectory]\nfile a.txt a.txt\n");
    lvtest::WriteFile(dir.path + "/long.txt", "dir [InstallationDirectory]\nfile " + std::string(256, 'x') + " a.txt\n");
    // The last word is the name of a source file, the zero-length one written next. With no other
    // file the total is 0, which a payload with file records may not have.
    lvtest::WriteFile(dir.path + "/empty.txt", "dir d\nfile e.txt empty\n");
    lvtest::WriteFile(dir.path + "/empty", "");
    std::string out, err;
    std::string p = dir.path + "/p.bin";

    EXPECT_EQ(RunTool({"mkpayload", "build", dir.path + "/long.txt", "-o", p}, &out, &err), 1);
    EXPECT_NE(err.find("name of 256 bytes is longer than 255"), std::string::npos) << err;
    EXPECT_EQ(RunTool({"mkpayload", "build", dir.path + "/empty.txt", "-o", p}, &out, &err), 1);
    EXPECT_NE(err.find("total size of 0"), std::string::npos) << err;
    // Neither refused build may have created the output.
    EXPECT_FALSE(lvtest::FileExists(p));

    // An override without --unchecked is a usage error, and so is leaving out -o below.
    EXPECT_EQ(RunTool({"mkpayload", "build", dir.path + "/good.txt", "-o", p, "--total", "5"}, &out, &err), 2);
    EXPECT_NE(err.find("add --unchecked"), std::string::npos) << err;
    EXPECT_EQ(RunTool({"mkpayload", "build", dir.path + "/good.txt"}, &out, &err), 2);

    // The directory record takes bytes 6 to 31, with its name from byte 9, and the file's data
    // starts at byte 48. Cutting at 20 thus ends inside the name, and cutting at 50 leaves two
    // bytes of data. A count of 3 makes verify look for a type at the end of the payload, and a
    // count of 1 leaves the file record over. The true total is 27, not 5.
    struct Case {
        std::vector<std::string> options;
        const char* problem;
    } cases[] = {
        {{}, nullptr},
        {{"--unchecked", "--total", "5"}, "[total-mismatch]"},
        {{"--unchecked", "--count", "3"}, "[type-truncated]"},
        {{"--unchecked", "--count", "1"}, "[trailing-bytes]"},
        {{"--unchecked", "--truncate", "20"}, "[name-truncated]"},
        {{"--unchecked", "--truncate", "50"}, "[data-past-end]"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {"mkpayload", "build", dir.path + "/good.txt", "-o", p};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // Building has to succeed even for the faulty cases, as --unchecked was given. It is
        // verify, run next on the same path, that must object.
        ASSERT_EQ(RunTool(argv, &out, &err), 0) << err;
        int status = RunTool({"mkpayload", "verify", p}, &out, &err);
        if (!c.problem) {
            EXPECT_EQ(status, 0) << err;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_NE(err.find(c.problem), std::string::npos) << err;
        }
    }
}

TEST(PayloadBuild, AManifestOfMoreFilesThanTheOpenFileLimitBuilds) {
    // Each source is open only while its record is written: 300 files under a limit of 64
    // open files (the tool's own standard streams, payload and manifest included).
    TempDir dir;
    // Far above the limit of 64, so a build that kept its sources open would run out of
    // descriptors.
    const int kFiles = 300;
    std::string manifest = "dir [InstallationDirectory]\n";
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        lvtest::WriteFile(dir.path + "/" + name, "content of file " + std::to_string(i));
        manifest += "file " + name + " " + name + "\n";
    }
    lvtest::WriteFile(dir.path + "/m.txt", manifest);
    std::string out, err, p = dir.path + "/p.bin";
    // With sh -c, the argument after the script becomes $0, here the path of mkpayload, and the
    // rest become $@. exec replaces the shell, so the lowered limit applies to the tool itself and
    // the status returned is the tool's own.
    ASSERT_EQ(lvtest::RunProgram({"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", BuildPath("mkpayload"), "build",
                                  dir.path + "/m.txt", "-o", p},
                                 {}, &out, &err),
              0)
        << err;
    std::string bytes = lvtest::ReadFile(p);
    EXPECT_TRUE(VerifyPayload(bytes).ok());
    auto r = Records(bytes);
    // One directory record comes before the 300 files, so index 300 is the last file, f299.txt,
    // and its text must end in 299.
    ASSERT_EQ(r.size(), size_t(kFiles) + 1);
    EXPECT_EQ(Inflate(bytes, r[kFiles]), "content of file " + std::to_string(kFiles - 1));
}
