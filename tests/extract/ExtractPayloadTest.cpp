// ExtractPayload over small payloads on a throw-away machine: one table of cases, each a
// payload, what stands on the machine before, and what must stand after (files, the bar's
// positions, the failure), plus a few cases that need a hand of their own.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExtractFixture.h"
#include "TestPayload.h"
#include "driver/InstallState.h"
#include "host/unnamed_temporaries.h"
#include "payload/ExtractPayload.h"
#include "payload/PayloadReader.h"
#include "resource.h"

namespace lvtest {
namespace {

// The final backslash lets the tests write a path as kLv plus a name.
const std::string kLv = "C:\\Program Files\\Corvandel\\Lumivane\\";
const std::string kText = TextBytes(9000, 21);
const std::string kRandom = RandomBytes(70000, 22);  // more than one refill of input
const std::string kSmall = "small file\r\n";
const std::string kOld = "the copy that was there before";
// A name is stored behind a length byte, so 255 is the longest possible. The folder below has 254
// characters, and the final backslash added by its case makes 255.
const std::string kName255(255, 'n');
const std::string kFolder251 = "C:\\" + std::string(251, 'f');

// The mask is not zero, so the byte is certain to change, and the length stays as it was. At
// position 0 it turns the method number 8 in the zlib header into 13. The position must lie inside
// the data.
std::string Damaged(std::string data, size_t at) {
    data[at] ^= 0x55;
    return data;
}

// The payload and the preparation are functions, so they run only when their case does. An empty
// bar list demands that no position was sent, while an absent one leaves the positions unchecked.
struct ExtractCase {
    const char* name;
    std::function<std::string()> payload;
    std::function<void(ExtractMachine&)> before;          // may be empty
    std::string error;                                    // "" when the run must complete
    std::vector<std::pair<std::string, std::string>> files;  // Windows path, content
    std::vector<std::string> absent;                      // Windows paths that must not exist
    std::optional<std::vector<long long>> bar;            // positions sent to the bar, in order
    std::vector<std::string> folders = {};                // Windows folders that must exist
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter's
// value.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

// Writes through the host path and makes the parent folders first, so a case can place a file in a
// folder that the run has not created yet.
void Put(ExtractMachine& m, const std::string& windowsPath, const std::string& content) {
    std::string host = m.Host(windowsPath);
    MakeDirs(host.substr(0, host.rfind('/')));
    WriteFile(host, content);
}

// The table is built on the first call and kept, so the reference stays valid for the tests made
// from it. The names become parts of test names and must be unique and made of letters, digits or
// underscores.
const std::vector<ExtractCase>& Cases() {
    static const std::vector<ExtractCase> cases = {
        {"MacrosChooseTheStandardFolders",
         [] {
             // The sizes add up to 70,000 + 9,000 + 12 + 9,000 + 12 = 88,024. The bar gets the
             // bytes done so far as a truncated percentage after each file: 79, 89, 89, 99 and
             // 100.
             return PayloadBuilder()
                 .Directory("[InstallationDirectory]").File("lv.exe", kRandom).File("readme.txt", kText)
                 .Directory("[Bitmaps]").File("Thicket.bmp", kSmall)
                 .Directory("[SystemDirectory]").File("opengl32.dll", kText)
                 .Directory("[WindowsDirectory]").File("lvuninst.exe", kSmall)
                 .Build();
         },
         {}, "",
         {{kLv + "lv.exe", kRandom}, {kLv + "readme.txt", kText}, {kLv + "bitmaps\\Thicket.bmp", kSmall},
          {"C:\\WINDOWS\\system32\\opengl32.dll", kText}, {"C:\\WINDOWS\\lvuninst.exe", kSmall}},
         {},
         std::vector<long long>{
             70000 * 100 / 88024, 79000 * 100 / 88024, 79012 * 100 / 88024, 88012 * 100 / 88024, 100}},
        {"OtherRecordTypesAreTwoBytesAndOneTurn",
         [] {
             // Each of these types is counted as a record but has nothing after its two bytes.
             // Reading more, or not counting it as a turn, would lose the file records that
             // follow. They send nothing to the bar, which gets 0 (1,200 / 9,012) and 100 from the
             // two files.
             return PayloadBuilder().Directory("[InstallationDirectory]").Type(3).File("a.txt", kSmall).Type(0)
                 .Type(0x0101).Type(0xFFFF).File("b.txt", kText).Build();
         },
         {}, "", {{kLv + "a.txt", kSmall}, {kLv + "b.txt", kText}}, {},
         std::vector<long long>{12 * 100 / 9012, 100}},
        {"LiteralFolderWithFinalBackslash",
         [] { return PayloadBuilder().Directory("C:\\Extra\\Deeper\\").File("a.txt", kSmall).Build(); }, {}, "",
         {{"C:\\Extra\\Deeper\\a.txt", kSmall}}, {}, std::vector<long long>{100}},
        {"LiteralFolderWithoutFinalBackslashPrefixesTheName",
         [] { return PayloadBuilder().Directory("C:\\Extra").File("a.txt", kSmall).Build(); }, {}, "",
         {{"C:\\Extraa.txt", kSmall}}, {"C:\\Extra\\a.txt"}, std::vector<long long>{100}, {"C:\\Extra"}},
        {"MacroNamesDifferingInCaseAreLiteralFolders",
         [] { return PayloadBuilder().Directory("[bitmaps]\\").File("b.bmp", kSmall).Build(); },
         [](ExtractMachine& m) { MakeDirs(m.Host("C:\\work\\[bitmaps]")); }, "",
         {{"C:\\work\\[bitmaps]\\b.bmp", kSmall}}, {kLv + "bitmaps\\b.bmp"}, std::vector<long long>{100}},
        {"AnUnmatchedMacroThatCannotBeMadeIsUnableToCreateDirectory",
         [] { return PayloadBuilder().Directory("[WINDOWSDIRECTORY]").File("w.exe", kSmall).Build(); }, {},
         "Exception: Unable to create directory", {}, {"C:\\WINDOWS\\w.exe"}, std::vector<long long>{}},
        {"AFileBeforeAnyDirectoryGoesIntoTheCurrentDirectory",
         [] { return PayloadBuilder().File("loose.txt", kSmall).Directory("[InstallationDirectory]").Build(); },
         {}, "", {{"C:\\work\\loose.txt", kSmall}}, {}, std::vector<long long>{100}},
        {"NamesOf255Bytes",
         [] { return PayloadBuilder().Directory(kFolder251 + "\\").File(kName255, kSmall).Build(); }, {}, "",
         {{kFolder251 + "\\" + kName255, kSmall}}, {}, std::vector<long long>{100}},
        {"AnEmptyDirectoryNameIsUnableToCreateDirectory",
         [] { return PayloadBuilder().Directory("").File("a.txt", kSmall).Build(); }, {},
         "Exception: Unable to create directory", {}, {}, std::vector<long long>{}},
        {"AnEmptyFileNameNamesTheFolderItself",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("", kSmall).Build(); }, {},
         "EFCreateError: Cannot create file " + kLv, {}, {}, std::vector<long long>{}},
        {"AZeroSizeFileIsEmptyAndItsDataIsNotRead",
         [] {
             // The five bytes are no zlib stream, so inflating them would fail, and not skipping
             // them would misplace the next record. The total of 24 is twice the real sum, which
             // makes the positions 0 and then 12 * 100 / 24 = 50.
             return PayloadBuilder().Directory("[InstallationDirectory]").RawFile("empty.txt", 0, 5, "junk!")
                 .File("after.txt", kSmall).Total(24).Build();
         },
         {}, "", {{kLv + "empty.txt", ""}, {kLv + "after.txt", kSmall}}, {}, std::vector<long long>{0, 50}},
        {"AnExistingFileIsLeftAsItIsAndItsDataIsNotRead",
         [] {
             // The record's name differs from the existing file only in letter case and still
             // counts as the same file. Its nine bytes are stepped over, and its full size goes
             // into the progress: 75,380,800 / 762,808 gives 98.
             return PayloadBuilder().Directory("[SystemDirectory]")
                 .RawFile("OPENGL32.DLL", 753808, 9, "not zlib!").File("glu32.dll", kText).Build();
         },
         [](ExtractMachine& m) { Put(m, "C:\\WINDOWS\\system32\\opengl32.dll", kOld); }, "",
         {{"C:\\WINDOWS\\system32\\opengl32.dll", kOld}, {"C:\\WINDOWS\\system32\\glu32.dll", kText}}, {},
         std::vector<long long>{753808LL * 100 / 762808, 100}},
        {"AHeaderTotalBelowTheSumTakesTheBarPast100",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("a", kText).File("b", kText)
                  .Total(6000).Build(); },
         {}, "", {{kLv + "a", kText}, {kLv + "b", kText}}, {}, std::vector<long long>{150, 300}},
        {"AHeaderTotalAboveTheSumLeavesTheBarShort",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("a", kText).File("b", kText)
                  .Total(36000).Build(); },
         {}, "", {{kLv + "a", kText}, {kLv + "b", kText}}, {}, std::vector<long long>{25, 50}},
        {"AHeaderTotalOfZeroLeavesTheBarAlone",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("a", kText).Total(0).Build(); },
         {}, "", {{kLv + "a", kText}}, {}, std::vector<long long>{}},
        {"AHeaderTotalWithTheTopBitSetIsRejected",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("a", kText).Total(-1).Build(); },
         {}, "EReadError: Stream read error", {}, {kLv + "a"}, std::vector<long long>{}},
        {"APercentageFormedIn64Bits",
         [] {
             // 30,000,000 * 100 is 3,000,000,000, more than a signed 32-bit number holds
             // (2,147,483,647). Formed in 64 bits and divided by 40,000,000 it gives 75.
             return PayloadBuilder().Directory("[InstallationDirectory]").RawFile("big.bin", 30000000, 3, "xyz")
                 .RawFile("bigger.bin", 10000000, 0, "").Total(40000000).Build();
         },
         [](ExtractMachine& m) {
             // With both files already there, the large sizes are only counted: nothing of that
             // size is written, and the data, which is no zlib stream, is never inflated.
             Put(m, kLv + "big.bin", kOld);
             Put(m, kLv + "bigger.bin", kOld);
         },
         "", {{kLv + "big.bin", kOld}}, {}, std::vector<long long>{75, 100}},
        {"DamagedDataIsACompressionError",
         [] {
             // The good file before the damaged one stays and sends the only position, 12 * 100 /
             // 9,012 = 0. The failed file sends none and leaves nothing under its name.
             std::string data = Damaged(Compress(kText), 0);
             return PayloadBuilder().Directory("[InstallationDirectory]").File("ok.txt", kSmall)
                 .RawFile("bad.txt", int32_t(kText.size()), int32_t(data.size()), data).Build();
         },
         {}, "ECompressionError: error", {{kLv + "ok.txt", kSmall}}, {kLv + "bad.txt"},
         std::vector<long long>{0}},
        {"AWrongAdlerTrailerIsACompressionError",
         [] {
             // Only the check value is wrong, so all 9,000 bytes come out correctly. The file must
             // still not appear, which means that the trailer is checked before the file gets its
             // name.
             std::string data = Compress(kText);
             data.back() ^= 1;
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("bad.txt", int32_t(kText.size()), int32_t(data.size()), data).Build();
         },
         {}, "ECompressionError: error", {}, {kLv + "bad.txt"}, std::vector<long long>{}},
        {"AMissingTrailerIsACompressionError",
         [] {
             // The compressed size matches the shortened data and no record follows, so there are
             // no further bytes in which a trailer could be found.
             std::string data = Compress(kText);
             data.resize(data.size() - 4);
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("bad.txt", int32_t(kText.size()), int32_t(data.size()), data).Build();
         },
         {}, "ECompressionError: error", {}, {kLv + "bad.txt"}, std::vector<long long>{}},
        {"AStreamLongerThanTheSizeIsACompressionError",
         [] {
             // The record promises 8,999 bytes and the stream holds 9,000. The promised bytes can
             // all be read, so the surplus shows only when the end of the stream is checked.
             std::string data = Compress(kText);
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("bad.txt", int32_t(kText.size()) - 1, int32_t(data.size()), data).Build();
         },
         {}, "ECompressionError: error", {}, {kLv + "bad.txt"}, std::vector<long long>{}},
        // A compressed size that ends the data field before the zlib stream's trailer goes
        // unnoticed: the stream reads ahead past its field, as it always does, and finds the
        // trailer there; the file is whole.
        {"AStreamRunningPastItsDataFieldIsReadAhead",
         [] {
             // Only the size field is 4 too small; the trailer's bytes are still in the payload.
             // This must be the last record, because a following one would be looked for at the
             // end of the field, inside the trailer.
             std::string data = Compress(kText);
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("long.txt", int32_t(kText.size()), int32_t(data.size()) - 4, data).Build();
         },
         {}, "", {{kLv + "long.txt", kText}}, {}, std::nullopt},
        {"AStreamShorterThanTheSizeIsAReadError",
         [] {
             // The stream and its trailer are sound, but the record promises 9,001 bytes and only
             // 9,000 come out, so the exact read falls short by one.
             std::string data = Compress(kText);
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("short.txt", int32_t(kText.size()) + 1, int32_t(data.size()), data).Build();
         },
         {}, "EReadError: Stream read error", {}, {kLv + "short.txt"}, std::vector<long long>{}},
        {"APayloadCutInsideTheDataIsAReadError",
         [] {
             // The record's fields still describe the full data, so the shortage is met only while
             // inflating, after the file has been started.
             std::string p = PayloadBuilder().Directory("[InstallationDirectory]").File("cut.txt", kText).Build();
             return p.substr(0, p.size() - 100);
         },
         {}, "EReadError: Stream read error", {}, {kLv + "cut.txt"}, std::vector<long long>{}},
        {"APayloadCutInsideAFieldIsAReadError",
         [] {
             // Keeps the header (6), the directory record (2 + 1 + 23 = 26), the file's type,
             // length byte and 7-letter name, and then only 2 bytes of its first 4-byte size.
             std::string p = PayloadBuilder().Directory("[InstallationDirectory]").File("cut.txt", kText).Build();
             return p.substr(0, 6 + 26 + 2 + 1 + 7 + 2);
         },
         {}, "EReadError: Stream read error", {}, {kLv + "cut.txt"}, std::vector<long long>{}},
        {"ASizeWithTheTopBitSetIsRejected",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").RawFile("neg", -5, 3, "abc").Build(); },
         {}, "EReadError: Stream read error", {}, {kLv + "neg"}, std::vector<long long>{}},
        {"ACompressedSizeWithTheTopBitSetIsRejected",
         [] {
             // The file size of 3 is acceptable, so the refusal can come only from the compressed
             // size, whose value as a signed number is the lowest there is.
             return PayloadBuilder().Directory("[InstallationDirectory]").RawFile("neg", 3, int32_t(0x80000000u), "")
                 .Build();
         },
         {}, "EReadError: Stream read error", {}, {kLv + "neg"}, std::vector<long long>{}},
        {"AHugeFileSizeInATinyPayloadFailsFast",
         [] {
             // This is the largest size without the top bit, so the check for negative sizes lets
             // it through. The stream ends after 12 bytes, and that has to end the read at once.
             std::string data = Compress(kSmall);
             return PayloadBuilder().Directory("[InstallationDirectory]")
                 .RawFile("huge", 0x7FFFFFFF, int32_t(data.size()), data).Build();
         },
         {}, "EReadError: Stream read error", {}, {kLv + "huge"}, std::vector<long long>{}},
        {"AFinalPathThatIsAFolderIsCannotCreateFile",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("data", kText).Build(); },
         [](ExtractMachine& m) { MakeDirs(m.Host(kLv + "data")); }, "EFCreateError: Cannot create file " + kLv + "data",
         {}, {}, std::vector<long long>{}},
        {"AFolderThatCouldNotBeMadeIsCannotCreateFile",
         [] { return PayloadBuilder().Directory("C:\\Blocker\\sub\\").File("a.txt", kText).Build(); },
         [](ExtractMachine& m) { Put(m, "C:\\Blocker", kOld); }, "EFCreateError: Cannot create file C:\\Blocker\\sub\\a.txt",
         {{"C:\\Blocker", kOld}}, {}, std::vector<long long>{}},
        {"AnInvalidNameIsCannotCreateFile",
         [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("what?.txt", kText).Build(); }, {},
         "EFCreateError: Cannot create file " + kLv + "what?.txt", {}, {}, std::vector<long long>{}},
        // 100 characters make a Windows name, but 300 bytes on the disk: refused when the file is
        // renamed into place, not after the run said it was written; the file before it stays.
        {"ANameTooLongForTheDiskIsCannotCreateFile",
         [] {
             // At three bytes a character the name is over the 255 bytes that common Linux file
             // systems allow for one name.
             return PayloadBuilder().Directory("[InstallationDirectory]").File("first.txt", kText)
                 .File(std::string(100, '\x94'), kText).Build();
         },
         {}, "EFCreateError: Cannot create file " + kLv + std::string(100, '\x94'), {{kLv + "first.txt", kText}}, {},
         std::nullopt},
    };
    return cases;
}

class ExtractPayloadCases : public ::testing::TestWithParam<ExtractCase> {};

// The trace is cleared after the preparation and before the run, so the bar's positions are those
// of this run alone.
TEST_P(ExtractPayloadCases, Run) {
    const ExtractCase& c = GetParam();
    ExtractMachine machine;
    if (c.before) c.before(machine);
    std::string payload = c.payload();
    machine.Machine().ClearTrace();
    EXPECT_EQ(machine.ExtractCatching(payload), c.error);
    for (const auto& [path, content] : c.files) {
        // Stops the case here if the file is missing, since there would be nothing to read. The
        // contents are compared inside EXPECT_TRUE so that a mismatch names the path and does not
        // print up to 70,000 bytes.
        ASSERT_TRUE(FileExists(machine.Host(path))) << path;
        EXPECT_TRUE(ReadFile(machine.Host(path)) == content) << path;
    }
    for (const auto& path : c.absent) EXPECT_FALSE(FileExists(machine.Host(path))) << path;
    for (const auto& path : c.folders) EXPECT_TRUE(DirExists(machine.Host(path))) << path;
    if (c.bar) {
        EXPECT_EQ(machine.BarPositions(), *c.bar);
    }
    // Nothing temporary survives, whether the run completed or not.
    for (const char* folder : {"C:\\work", "C:\\Program Files\\Corvandel\\Lumivane", "C:\\WINDOWS",
                               "C:\\WINDOWS\\system32"})
        EXPECT_TRUE(machine.TemporaryFiles(folder).empty()) << folder;
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractPayloadCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ExtractCase>& info) { return std::string(info.param.name); });

// The two runs share one machine, so the second finds the files of the first.
TEST(ExtractPayload, EveryFileIsShownBeforeItsExistenceTestAndASecondRunWritesNothing) {
    ExtractMachine machine;
    std::string payload = PayloadBuilder().Directory("[InstallationDirectory]").File("lv.exe", kRandom)
                              .Directory("[Bitmaps]").File("Thicket.bmp", kText).Build();
    machine.Extract(payload);
    std::vector<std::string> names = {"lv.exe", "Thicket.bmp"};
    EXPECT_EQ(machine.ShownNames(), names);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the very first text set in the dialog has to be the status line.
    EXPECT_EQ(machine.Machine().TraceCalls("SetDlgItemTextA")[0].rfind(
                  "{\"fn\": \"SetDlgItemTextA\", \"args\": [null, " + std::to_string(IDC_STATUS_TEXT) +
                      ", \"Copying the file\"]", 0),
              0u);

    machine.Machine().ClearTrace();
    machine.Extract(payload);
    EXPECT_EQ(machine.ShownNames(), names);
    // Skipped files advance the bar just as written ones do: 70,000 * 100 / 79,000 gives 88, and
    // then 100.
    EXPECT_EQ(machine.BarPositions(), (std::vector<long long>{88, 100}));
    // A file is written under a temporary name, renamed into place and deleted on failure: a
    // skipped file goes through none of the three.
    for (const char* fn : {"CreateFileA", "MoveFileExA", "DeleteFileA"})
        EXPECT_TRUE(machine.Machine().TraceCalls(fn).empty()) << fn;
    EXPECT_EQ(machine.Beeps(), 0u);
}

// A folder already holds the file's final name. Inflating even a few bytes would beep, so a count
// of 0 shows that the name was refused before the data was touched.
TEST(ExtractPayload, ACreateFailureIsFoundBeforeAnythingIsInflated) {
    ExtractMachine machine;
    MakeDirs(machine.Host(kLv + "data"));
    machine.Machine().ClearTrace();
    std::string payload = PayloadBuilder().Directory("[InstallationDirectory]").File("data", kText).Build();
    EXPECT_EQ(machine.ExtractCatching(payload), "EFCreateError: Cannot create file " + kLv + "data");
    EXPECT_EQ(machine.Beeps(), 0u);
}

TEST(ExtractPayload, ADiskThatFillsIsAWriteErrorAndLeavesNoFileUnderTheName) {
    // The limit leaves room for the 9,000 bytes of the first file but not for the 70,000 of the
    // second, so the failure comes in the middle of writing.
    ExtractMachine machine("fault = disk-full-after 20000\n");
    std::string payload = PayloadBuilder().Directory("[InstallationDirectory]").File("first.txt", kText)
                              .File("lv.exe", kRandom).Build();
    EXPECT_EQ(machine.ExtractCatching(payload), "EWriteError: Stream write error");
    EXPECT_EQ(ReadFile(machine.Host(kLv + "first.txt")), kText);
    EXPECT_FALSE(FileExists(machine.Host(kLv + "lv.exe")));
    EXPECT_TRUE(machine.TemporaryFiles(kLv).empty());
    // The one deletion removes the unfinished temporary file; the file completed before it is not
    // touched.
    EXPECT_EQ(machine.Machine().TraceCalls("DeleteFileA").size(), 1u);
}

// A payload stream that lets another program put a file under a name while that file's data is
// being read, as a second installer running at the same time would.
class RacingPayloadStream : public MemoryPayloadStream {
public:
    RacingPayloadStream(std::string bytes, std::function<void()> race)
        : MemoryPayloadStream(std::move(bytes)), race_(std::move(race)) {}
    // The decompression stream's first refill: read in place from a stream in memory.
    int32_t ReadInPlace(const uint8_t** data, int32_t count) override {
        // The count tells a refill from the small reads of the record fields. The exchange empties
        // race_ before the function runs, so it can happen only once, during the first file
        // inflated.
        if (count == 65536 && race_) std::exchange(race_, nullptr)();
        return MemoryPayloadStream::ReadInPlace(data, count);
    }

private:
    std::function<void()> race_;
};

TEST(ExtractPayload, AFileThatAppearsWhileOursIsWrittenIsKept) {
    ExtractMachine machine;
    std::string payload = PayloadBuilder().Directory("[InstallationDirectory]").File("lv.exe", kRandom)
                              .File("after.txt", kSmall).Build();
    // When the first refill is asked for, the directory record has been handled and lv.exe has
    // been found absent. The competing file therefore appears between that test and the renaming.
    RacingPayloadStream stream(payload, [&] { WriteFile(machine.Host(kLv + "lv.exe"), kOld); });
    // The header is read here by hand because Extract makes a plain stream of its own. DoneBytes
    // and TargetDir are still as the new machine's reset left them.
    uint16_t count = ReadWord(&stream);
    InstallState.TotalBytes = ReadLong(&stream);
    ExtractPayload(&stream, count);
    // A name taken by somebody else must not count as a failure of the commit. The second file
    // then shows that the run went on after losing the first name.
    ASSERT_TRUE(w32::CommitWaitingNames());
    EXPECT_EQ(ReadFile(machine.Host(kLv + "lv.exe")), kOld);
    EXPECT_EQ(ReadFile(machine.Host(kLv + "after.txt")), kSmall);
    EXPECT_TRUE(machine.TemporaryFiles(kLv).empty());
}

// A name written earlier in the same run is an existing file for every later record: the records
// that name it again, in any letter case, are skipped unread (a damaged copy too), and a
// directory record that names it as a folder finds a file there. Each case counts the beeps (one
// per small file inflated) and the calls that write a file.
struct SameRunCase {
    const char* name;
    std::function<std::string()> payload;
    std::string error;
    std::vector<std::pair<std::string, std::string>> files;  // Windows path, content
    // Exact numbers of calls, not limits: an extra attempt to write a skipped file fails the case
    // even if the disk looks right afterwards.
    size_t beeps, creates, moves, deletes;
};

void PrintTo(const SameRunCase& c, std::ostream* os) { *os << c.name; }

class SkipRuleWithinOneRun : public ::testing::TestWithParam<SameRunCase> {};

// The files alone could not tell a skipped record from one that was inflated and then thrown away,
// so the calls in the trace are compared too.
TEST_P(SkipRuleWithinOneRun, Run) {
    const SameRunCase& c = GetParam();
    ExtractMachine machine;
    std::string payload = c.payload();
    machine.Machine().ClearTrace();
    EXPECT_EQ(machine.ExtractCatching(payload), c.error);
    for (const auto& [path, content] : c.files) {
        ASSERT_TRUE(FileExists(machine.Host(path))) << path;
        EXPECT_TRUE(ReadFile(machine.Host(path)) == content) << path;
    }
    EXPECT_EQ(machine.Beeps(), c.beeps);
    EXPECT_EQ(machine.Machine().TraceCalls("CreateFileA").size(), c.creates);
    EXPECT_EQ(machine.Machine().TraceCalls("MoveFileExA").size(), c.moves);
    EXPECT_EQ(machine.Machine().TraceCalls("DeleteFileA").size(), c.deletes);
    EXPECT_TRUE(machine.TemporaryFiles(kLv).empty());
}

// The first record is good and the second, under the same name, has a broken zlib header. If the
// second were inflated the run would end in a compression error, so an empty error shows that it
// was passed over.
std::string NotZlib(const std::string& name, const std::string& content) {
    std::string data = Damaged(Compress(content), 0);
    return PayloadBuilder().Directory("[InstallationDirectory]").File(name, kSmall)
        .RawFile(name, int32_t(content.size()), int32_t(data.size()), data).Build();
}

// Each case expects 1, 1, 1, 0: the first file is inflated, created and renamed, and nothing is
// deleted. In the two folder cases the directory record itself passes and the error names
// inner.txt, which is refused before any file is created for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipRuleWithinOneRun,
    ::testing::Values(
        SameRunCase{"TheSameNameTwice",
                    [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("a.txt", kSmall)
                             .File("a.txt", "the second copy").Build(); },
                    "", {{kLv + "a.txt", kSmall}}, 1, 1, 1, 0},
        SameRunCase{"TheSameNameInAnotherLetterCase",
                    [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("Read Me.txt", kSmall)
                             .File("READ ME.TXT", "the second copy").File("read me.txt", "the third").Build(); },
                    "", {{kLv + "Read Me.txt", kSmall}}, 1, 1, 1, 0},
        SameRunCase{"ADamagedSecondCopyIsSkipped", [] { return NotZlib("a.txt", kText); }, "",
                    {{kLv + "a.txt", kSmall}}, 1, 1, 1, 0},
        SameRunCase{"ADamagedSecondCopyInAnotherLetterCaseIsSkipped", [] { return NotZlib("A.TXT", kText); }, "",
                    {{kLv + "A.TXT", kSmall}}, 1, 1, 1, 0},
        SameRunCase{"AFileThenAFolderOfTheSameName",
                    [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("x", kSmall)
                             .Directory(kLv + "x\\").File("inner.txt", kText).Build(); },
                    "EFCreateError: Cannot create file " + kLv + "x\\inner.txt", {{kLv + "x", kSmall}}, 1, 1, 1, 0},
        SameRunCase{"AFileThenAFolderOfTheSameNameInAnotherLetterCase",
                    [] { return PayloadBuilder().Directory("[InstallationDirectory]").File("x", kSmall)
                             .Directory(kLv + "X\\").File("inner.txt", kText).Build(); },
                    "EFCreateError: Cannot create file " + kLv + "X\\inner.txt", {{kLv + "x", kSmall}}, 1, 1, 1, 0}),
    [](const ::testing::TestParamInfo<SameRunCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lvtest
