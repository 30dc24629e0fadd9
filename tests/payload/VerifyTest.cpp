// mkpayload verify: every invariant of the format, broken one at a time, is reported as the
// first problem with the record at fault; the sample payloads that other tests use break
// exactly what their descriptions say.
#include <gtest/gtest.h>

#include <filesystem>

#include "PayloadTestSupport.h"
#include "PayloadWriter.h"
#include "SamplePayloads.h"
#include "SyntheticContent.h"

using namespace payload;
using namespace payloadtest;

namespace {

// One row of the table that two tests share: EachSampleBreaksWhatItSays checks it against
// VerifyPayload in memory, CommandLineNamesTheFirstBrokenInvariant against the tool's exit status
// and output. A changed expectation therefore has to hold for both.
struct SampleCase {
    const char* sample;
    Problem problem;
    // Records count from 1. A zero also switches off the check that the message names a record.
    size_t record;        // 0: the header or the payload as a whole
    const char* message;  // a piece of the message
};

const SampleCase kSampleCases[] = {
    {"basic", Problem::None, 0, ""},
    {"empty", Problem::None, 0, ""},
    {"bare-types", Problem::None, 0, ""},
    {"long-name", Problem::None, 0, ""},
    {"empty-names", Problem::None, 0, ""},
    {"literal-dirs", Problem::None, 0, ""},
    {"damaged-middle", Problem::CorruptStream, 3, "deflate data is damaged"},
    {"bad-adler", Problem::AdlerMismatch, 3, "Adler-32"},
    {"preset-dictionary", Problem::PresetDictionary, 2, "preset dictionary"},
    {"size-too-large", Problem::InflatesTooShort, 2, "inflates to 9000 bytes, not the record's 9100"},
    {"size-too-small", Problem::InflatesTooLong, 2, "more than the record's 8900"},
    {"negative-size", Problem::NegativeSize, 4, "top bit"},
    {"compressed-size-long", Problem::DataAfterStream, 2, "compressed size is not exact"},
    {"compressed-size-short", Problem::StreamIncomplete, 2, "ends inside the zlib stream"},
    {"data-past-end", Problem::DataPastEnd, 7, "runs past the end"},
    {"total-high", Problem::TotalMismatch, 0, "header total 70000 is not the sum of the file sizes, 69000"},
    {"total-low", Problem::TotalMismatch, 0, "header total 34500"},
    {"total-zero", Problem::TotalMismatch, 0, "header total 0"},
    {"empty-files-zero-total", Problem::FilesWithZeroTotal, 0, "file records but a header total of 0"},
    {"count-high", Problem::TypeTruncated, 8, "ends inside the type field"},
    {"count-low", Problem::TrailingBytes, 0, "follow the last record"},
    {"trailing-garbage", Problem::TrailingBytes, 0, "16 bytes follow the last record"},
    {"truncated-header", Problem::HeaderTruncated, 0, "header truncated"},
    {"truncated-type", Problem::TypeTruncated, 6, "type field"},
    {"truncated-name", Problem::NameTruncated, 2, "inside the name"},
    {"truncated-sizes", Problem::SizeFieldTruncated, 3, "size fields"},
    {"truncated-data", Problem::DataPastEnd, 7, "runs past the end"},
};

// A one-file payload whose stream is `stream` (with the record sized for `content`).
std::string OneFile(const std::string& content, const std::string& stream) {
    // The directory takes record 1, so the file is record 2, the number StreamHeaderFaults expects
    // for its broken streams.
    PayloadWriter w(false);
    w.AddDirectory("[InstallationDirectory]");
    FileFaults f;
    f.data = stream;
    w.AddFile("a.txt", content, f);
    return w.WriteToMemory();
}

// A zlib header with the given CMF byte and a header check that holds.
std::string WithCmf(std::string stream, uint8_t cmf) {
    // The string is taken by value, so the caller's good stream stays intact for the next case. It
    // must hold at least the two header bytes.
    stream[0] = char(cmf);
    // Keeps the compression level and dictionary bits of the second header byte and clears its low
    // five bits, which hold the check.
    uint8_t flg = uint8_t(stream[1]) & 0xE0;
    // zlib requires CMF * 256 + FLG to be a multiple of 31. With cmf 0x88 and kept flags 0x80 the
    // sum is 34944, which leaves 7, so 24 is added: 34968 is 31 * 1128. The outer remainder turns
    // 31 into 0 when the sum already divides.
    flg |= uint8_t(31 - (cmf * 256 + flg) % 31) % 31;
    stream[1] = char(flg);
    return stream;
}

}  // namespace

TEST(PayloadVerify, EachSampleBreaksWhatItSays) {
    for (const auto& c : kSampleCases) {
        SCOPED_TRACE(c.sample);
        VerifyResult r = VerifyPayload(MakeSample(c.sample).WriteToMemory());
        // Wrapping one side in std::string makes this a comparison of text, and a failure prints
        // problem names instead of enum values.
        EXPECT_EQ(ProblemName(r.problem), std::string(ProblemName(c.problem))) << r.message;
        EXPECT_EQ(r.record, c.record) << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        if (c.record) {
            // rfind from position 0 can match only at the start, so this asks whether the message
            // begins with the record. The prefix "record 3" would also fit "record 30"; the
            // comparison of r.record above settles the exact number.
            EXPECT_EQ(r.message.rfind("record " + std::to_string(c.record), 0), 0u) << r.message;
        }
    }
}

TEST(PayloadVerify, CatalogueDescriptionsAgreeWithWhatVerifyFinds) {
    for (const auto& info : SampleCatalogue()) {
        if (info.name == "huge" || info.name == "many-small") continue;  // their own tests below
        SCOPED_TRACE(info.name);
        // The expectation comes from the catalogue itself, so a sample added there is checked here
        // even if it has no row in kSampleCases.
        EXPECT_EQ(VerifyPayload(MakeSample(info.name).WriteToMemory()).problem, info.expected);
    }
}

TEST(PayloadVerify, StreamHeaderFaults) {
    const std::string content = SyntheticBytes(ContentKind::Text, 3000, 5);
    const std::string good = CompressStream(content);
    // Each stream departs from the good one in one respect. WithCmf repairs the header check, so
    // the method or the window is the only thing left to report: 0x77 has method 7 in its low four
    // bits, and 0x88 has deflate there with a window of 2^(8+8) bytes. Flipping the lowest bit of
    // the second byte moves the header sum by one, off its multiple of 31. Cutting two bytes
    // leaves half of the four-byte Adler-32, with the deflate data still whole.
    struct Case {
        const char* what;
        std::string stream;
        Problem problem;
    } cases[] = {
        {"the good stream", good, Problem::None},
        {"method 7", WithCmf(good, 0x77), Problem::NotZlib},
        {"header check off by one", std::string(1, good[0]) + char(good[1] ^ 1) + good.substr(2), Problem::NotZlib},
        {"64 KiB window", WithCmf(good, 0x88), Problem::WindowTooLarge},
        {"one byte", good.substr(0, 1), Problem::StreamIncomplete},
        {"trailer cut", good.substr(0, good.size() - 2), Problem::StreamIncomplete},
        {"two streams", good + good, Problem::DataAfterStream},
        {"stored stream", CompressStream(content, StreamOptions{0, 8, ""}), Problem::None},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        VerifyResult r = VerifyPayload(OneFile(content, c.stream));
        EXPECT_EQ(ProblemName(r.problem), std::string(ProblemName(c.problem))) << r.message;
        if (c.problem != Problem::None) {
            EXPECT_EQ(r.record, 2u);
        }
    }
}

TEST(PayloadVerify, NegativeCompressedSizeIsNamed) {
    PayloadWriter w(false);
    w.AddDirectory("[InstallationDirectory]");
    FileFaults f;
    // A negative number has its top bit set in two's complement, which is what the verifier is
    // expected to notice in the stored field.
    f.compressedSizeField = -5;
    w.AddFile("x.bin", std::string(100, 'x'), f);
    VerifyResult r = VerifyPayload(w.WriteToMemory());
    EXPECT_EQ(r.problem, Problem::NegativeSize);
    // The problem code doesn't say which size field is at fault, so the message has to.
    EXPECT_NE(r.message.find("compressed size field has the top bit set"), std::string::npos) << r.message;
}

TEST(PayloadVerify, CommandLineNamesTheFirstBrokenInvariant) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/lvverify-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    for (const auto& c : kSampleCases) {
        SCOPED_TRACE(c.sample);
        std::string file = dir + "/" + c.sample + ".bin";
        std::string out, err;
        // The tool writes the sample as well as verifying it, so both subcommands are exercised.
        // Without the file the verify step would mean nothing, hence ASSERT.
        ASSERT_EQ(RunTool({"mkpayload", "sample", c.sample, "-o", file}, &out, &err), 0) << err;
        int status = RunTool({"mkpayload", "verify", file}, &out, &err);
        if (c.problem == Problem::None) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(out.rfind("ok: ", 0), 0u);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            // The problem's name stands in square brackets, in the form the list test below
            // expects too: [size-field-truncated].
            EXPECT_NE(err.find(std::string("[") + ProblemName(c.problem) + "]"), std::string::npos) << err;
            if (c.record) {
                EXPECT_NE(err.find("record " + std::to_string(c.record)), std::string::npos) << err;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(PayloadVerify, ListStopsWhereTheLayoutStops) {
    char tmpl[] = "/tmp/lvlist-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string out, err;
    lvtest::WriteFile(dir + "/bare.bin", MakeSample("bare-types").WriteToMemory());
    ASSERT_EQ(RunTool({"mkpayload", "list", dir + "/bare.bin"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("2\t2\tfirst.txt\t1000\t"), std::string::npos) << out;
    // Records of types 3, 0, 257 and 65535 are listed with an empty name and dashes for sizes.
    // Matching them in one string with record 7 shows that nothing comes between them and that
    // reading finds its place again after them.
    EXPECT_NE(out.find("\n3\t3\t\t-\t-\n4\t0\t\t-\t-\n5\t257\t\t-\t-\n6\t65535\t\t-\t-\n7\t2\tsecond.txt\t2000\t"), std::string::npos) << out;
    // The total is the 1000 and 2000 bytes of the two files; the bare records add to the count
    // only.
    EXPECT_NE(out.find("count 7\ttotal 3000\n"), std::string::npos) << out;

    lvtest::WriteFile(dir + "/cut.bin", MakeSample("truncated-sizes").WriteToMemory());
    // The listing fails, yet the whole record before the cut must still have been printed.
    EXPECT_EQ(RunTool({"mkpayload", "list", dir + "/cut.bin"}, &out, &err), 1);
    EXPECT_NE(out.find("2\t2\treadme.txt\t9000\t"), std::string::npos) << out;
    EXPECT_NE(err.find("[size-field-truncated]"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

TEST(PayloadVerify, SixtyFiveThousandFiveHundredThirtyFiveRecords) {
    std::string bytes = MakeSample("many-small").WriteToMemory();
    // The count is the first two bytes of the payload, little-endian, and this is the largest it
    // can hold.
    EXPECT_EQ(le::Get16(reinterpret_cast<const uint8_t*>(bytes.data())), 65535);
    VerifyResult r = VerifyPayload(bytes);
    EXPECT_TRUE(r.ok()) << r.message;
    // Taken as a signed 16-bit number the count would be -1, so this also guards the type it is
    // read into.
    EXPECT_EQ(r.count, 65535);
    EXPECT_EQ(Records(bytes).size(), 65535u);
}

TEST(PayloadVerify, HugeSampleSpreadsAcrossFilesOfMixedContent) {
    // The generator at a size small enough for a unit test: the shape, not the bulk.
    SampleOptions o;
    o.size = 12u << 20;
    PayloadWriter w = MakeSample("huge", o);
    // The file sizes must add up to exactly the size asked for, 12582912 bytes, with no rounding
    // per file.
    EXPECT_EQ(w.TotalSize(), int64_t(12u << 20));
    std::string bytes = w.WriteToMemory();
    EXPECT_TRUE(VerifyPayload(bytes).ok());
    EXPECT_GT(Records(bytes).size(), 2u);
}
