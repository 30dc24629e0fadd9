// The payload that ships with the setup program: its 18 records, names and sizes, its
// streams, the files inside it (bitmaps, Internet shortcut, texts, the stand-in program) and
// that it is rebuilt byte for byte from the committed sources.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "PayloadTestSupport.h"
#include "rtl/little_endian.h"

using namespace payloadtest;

namespace {

// The shipped payload's files by name, inflated.
std::map<std::string, std::string> ShippedFiles() {
    // Reads and inflates the whole payload anew on each call, so tests that need several files
    // keep the returned map. Keys are bare file names without the directory record they follow. A
    // stream that fails to inflate is stored as Inflate's error text, and looking up an absent
    // name with [] gives an empty string, so either one shows up as wrong content.
    std::string bytes = ShippedPayload();
    std::map<std::string, std::string> files;
    for (auto& r : Records(bytes))
        if (r.type == payload::kFileRecord) files[r.name] = Inflate(bytes, r);
    return files;
}


}  // namespace

TEST(ShippedPayload, ListShowsTheEighteenRecordsAndTheHeader) {
    std::string out, err;
    ASSERT_EQ(RunTool({"mkpayload", "list", BuildPath("InstallationData.bin")}, &out, &err), 0) << err;
    std::istringstream lines(out);
    std::string line;
    for (size_t i = 0; i < ShippedRecords().size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        const auto& e = ShippedRecords()[i];
        // The line starts with the record number, counted from 1, then the type and the name,
        // separated by tabs. Directory records have no sizes and show a dash in both columns.
        std::string prefix = std::to_string(i + 1) + "\t" + std::to_string(e.type) + "\t" + e.name + "\t";
        EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
        if (e.type == 2) {
            EXPECT_EQ(line.substr(prefix.size()), std::to_string(e.size) + "\t" + std::to_string(e.compressed));
        } else {
            EXPECT_EQ(line.substr(prefix.size()), "-\t-");
        }
    }
    // The header's values come after the records, and nothing may follow them.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "count 18\ttotal 1428701");
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(ShippedPayload, VerifyAcceptsIt) {
    std::string out, err;
    EXPECT_EQ(RunTool({"mkpayload", "verify", BuildPath("InstallationData.bin")}, &out, &err), 0) << err;
    // Checks only the start of the line, so text after the total would not matter.
    EXPECT_EQ(out.rfind("ok: 18 records, total 1428701", 0), 0u) << out;
}

TEST(ShippedPayload, RecordsStreamsAndLayoutAreExact) {
    std::string bytes = ShippedPayload();
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(le::Get16(bytes.data() + 0), 18);
    EXPECT_EQ(int32_t(le::Get32(bytes.data() + 2)), kShippedTotal);
    auto records = Records(bytes);
    ASSERT_EQ(records.size(), ShippedRecords().size());
    int64_t sum = 0;
    // Records begin right after the 6 header bytes. This variable holds where the next one must
    // start.
    uint64_t end = 6;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const auto& e = ShippedRecords()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(r.offset, end);  // every record follows the previous one directly
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.name, e.name);
        // End of a record without a body after its name, for example 6 + 2 + 1 + 23 = 32 for the
        // first one. For a file record it is set again below, once the data is known.
        end = r.offset + 2 + 1 + r.name.size();
        if (r.type != 2) continue;
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.compressed, e.compressed);
        sum += r.size;
        // Has to stop the test on failure, as the next two lines read the first two bytes of the
        // stream.
        ASSERT_GE(r.compressed, 2);
        // 0x78 0xDA is the zlib header for deflate with a 32 KB window at the highest compression
        // level. Streams packed at another level would inflate to the same files but fail here.
        EXPECT_EQ(uint8_t(bytes[r.dataOffset]), 0x78);
        EXPECT_EQ(uint8_t(bytes[r.dataOffset + 1]), 0xDA);
        // If inflating fails, the error text comes back in place of the data, and its length does
        // not match the size.
        EXPECT_EQ(Inflate(bytes, r).size(), size_t(e.size));
        end = r.dataOffset + uint64_t(r.compressed);
    }
    EXPECT_EQ(end, bytes.size());  // the last record ends at the last byte
    EXPECT_EQ(sum, kShippedTotal);
    EXPECT_TRUE(payload::VerifyPayload(bytes).ok());
}

TEST(ShippedPayload, BitmapsAre24BitWithTheirSizesInTheHeader) {
    auto files = ShippedFiles();
    struct Case {
        const char* name;
        int side;
    } cases[] = {{"Strawberry Fields.bmp", 100}, {"Thicket.bmp", 200}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& bmp = files[c.name];
        // The header fields read below reach up to byte 33, so a shorter file has to end the test
        // here.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(le::Get32(bmp.data() + 2), bmp.size());  // bfSize
        // Pixels start right behind the 14-byte file header and the 40-byte info header, so there
        // is no palette between them.
        EXPECT_EQ(le::Get32(bmp.data() + 10), 54u);        // bfOffBits
        EXPECT_EQ(le::Get32(bmp.data() + 14), 40u);        // BITMAPINFOHEADER
        EXPECT_EQ(int32_t(le::Get32(bmp.data() + 18)), c.side);
        EXPECT_EQ(int32_t(le::Get32(bmp.data() + 22)), c.side);
        EXPECT_EQ(le::Get16(bmp.data() + 26), 1);
        EXPECT_EQ(le::Get16(bmp.data() + 28), 24);
        EXPECT_EQ(le::Get32(bmp.data() + 30), 0u);  // BI_RGB
        // Bitmap rows are padded to a multiple of four bytes. Rows of 100 pixels take 300 bytes
        // and rows of 200 take 600, so neither needs padding. With the 54 header bytes and two
        // zero bytes at the end, the files come to 30056 and 120056 bytes.
        size_t row = (size_t(c.side) * 3 + 3) & ~size_t(3);
        EXPECT_EQ(bmp.size(), 54 + row * size_t(c.side) + 2);
        EXPECT_EQ(bmp.substr(bmp.size() - 2), std::string(2, '\0'));
        std::set<uint32_t> colours;  // drawn, not a flat fill
        // Stepping by 3 through the whole pixel area works because these rows have no padding,
        // which would otherwise shift the colours of later rows. The bound also keeps out the two
        // bytes after the pixels.
        for (size_t p = 54; p + 3 <= 54 + row * size_t(c.side); p += 3)
            colours.insert(uint32_t(uint8_t(bmp[p])) | uint32_t(uint8_t(bmp[p + 1])) << 8 | uint32_t(uint8_t(bmp[p + 2])) << 16);
        EXPECT_GT(colours.size(), 500u);
    }
}

TEST(ShippedPayload, HomepageIsAnInternetShortcut) {
    // Copies the text out of the map, which is a temporary and is gone after this line.
    std::string url = ShippedFiles()["homepage.url"];
    ASSERT_EQ(url.size(), 66u);
    EXPECT_EQ(url.rfind("[InternetShortcut]\r\nURL=http://", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 2), "\r\n");
    // Together with the two checks above, this leaves exactly two lines: the section name and the
    // URL.
    EXPECT_EQ(std::count(url.begin(), url.end(), '\n'), 2);
    EXPECT_NE(url.find("corvandel"), std::string::npos);
}

TEST(ShippedPayload, TextsAreReadableWithCrLfLines) {
    auto files = ShippedFiles();
    for (const char* name : {"readme.txt", "order.txt", "file_id.diz", "lv.cnt", "readme.rus"}) {
        SCOPED_TRACE(name);
        const std::string& text = files[name];
        bool cyrillic = std::string(name) == "readme.rus";
        size_t high = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            // Plain char may be signed, in which case bytes from 0x80 up would be negative and the
            // range tests below would misjudge them.
            unsigned char c = text[i];
            if (c == '\n') {
                EXPECT_EQ(text[i - 1], '\r') << "at " << i;
            } else if (c == '\r') {
                // For a carriage return in the last position, the index equals the size, where
                // std::string yields a zero byte, so it is reported as lacking its line feed.
                EXPECT_EQ(text[i + 1], '\n') << "at " << i;
            } else if (c >= 0x80 && cyrillic) {
                EXPECT_NE(c, 0x98) << "no such character in Windows-1251, at " << i;
            } else {
                // Printable ASCII is all that is left here: tabs and other control characters
                // fail, and so do high bytes in the texts other than readme.rus.
                EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " at " << i;
            }
            // In Windows-1251, the basic Russian alphabet fills 0xC0 to 0xFF, so this counts
            // letters and leaves out the signs below that range.
            high += c >= 0xC0;
        }
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        if (cyrillic) {
            EXPECT_GT(high, text.size() / 3);  // mostly Cyrillic letters
        }
    }
    EXPECT_EQ(files["lv.cnt"].rfind(":Base lv.hlp\r\n", 0), 0u);
    EXPECT_NE(files["readme.txt"].find("Corvandel"), std::string::npos);
}

// Compares just the opening two lines with the record's own name, which would reveal two of these
// files being swapped.
TEST(ShippedPayload, BinaryStandInsNameThemselves) {
    auto files = ShippedFiles();
    for (const char* name : {"lv.hlp", "quadrelle.lvt", "opengl32.dll", "glu32.dll", "lvuninst.exe"}) {
        std::string head = "LUMIVANE STAND-IN FILE\r\nName: " + std::string(name) + "\r\n";
        EXPECT_EQ(files[name].rfind(head, 0), 0u) << name;
    }
}

TEST(ShippedPayload, StandInProgramRunsAndLogsItsArguments) {
    std::string program = ShippedFiles()["lv.exe"];
    ASSERT_EQ(program.size(), 253440u);
    // The literal is split in two because E is a hex digit: written in one piece, it would become
    // part of the \x7F escape.
    EXPECT_EQ(program.substr(0, 4), "\x7F" "ELF");
    EXPECT_EQ(program.back(), '\0');  // padded with zero bytes
    lvtest::ScratchFolder dir;
    // The folder has a space in its name, so the program also has to cope with that in its own
    // path.
    std::string folder = dir.Path() + "/Program Files/Corvandel/Lumivane";
    lvtest::MakeDirs(folder);
    std::string exe = folder + "/lv.exe";
    lvtest::WriteFile(exe, program);
    ::chmod(exe.c_str(), 0755);

    // The two runs differ in working folder, the first starting in the scratch folder and the
    // second beside the program. Both lines are expected in the log next to the program, so its
    // place follows the executable and not the working folder.
    EXPECT_EQ(lvtest::RunProgram({exe, "  /restored"}, {}, nullptr, nullptr, dir.Path()), 0);
    EXPECT_EQ(lvtest::RunProgram({exe, "a \"quoted\" \\ arg"}, {}, nullptr, nullptr, folder), 0);

    std::string log = lvtest::ReadFile(folder + "/lv-launch.log");
    std::istringstream lines(log);
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    // One line per run and no more: the second run must append to the log and not replace it.
    EXPECT_FALSE(std::getline(lines, extra));
    // The comparison ends at the process number, which differs from run to run. The two leading
    // spaces of the argument must be kept.
    EXPECT_EQ(first.rfind("{\"argv\":[\"" + exe + "\",\"  /restored\"],\"cwd\":\"" + dir.Path() + "\",\"pid\":", 0), 0u) << first;
    // Quotes and backslashes inside an argument appear escaped, as JSON requires, so the line can
    // be parsed again.
    EXPECT_EQ(second.rfind("{\"argv\":[\"" + exe + "\",\"a \\\"quoted\\\" \\\\ arg\"],\"cwd\":\"" + folder + "\"", 0), 0u) << second;
}

TEST(ShippedPayload, IsRebuiltByteForByteFromTheSources) {
    lvtest::ScratchFolder dir;
    std::string content = dir.Path() + "/content";
    std::string err;
    ASSERT_EQ(RunTool({"mkcontent", "--sources", std::string(LV_SOURCE_DIR) + "/res/payload/text", "--standin",
                       BuildPath("lvstandin"), "-o", content}, nullptr, &err), 0) << err;
    // Compares inside EXPECT_TRUE, so a mismatch prints the file's name and not its binary
    // content. Checking the files first also tells a wrong source file from a difference in how
    // the payload is packed.
    for (auto& [name, bytes] : ShippedFiles()) EXPECT_TRUE(lvtest::ReadFile(content + "/" + name) == bytes) << name;
    ASSERT_EQ(RunTool({"mkpayload", "build", std::string(LV_SOURCE_DIR) + "/res/payload/payload.manifest", "--root", content,
                       "-o", dir.Path() + "/again.bin"}, nullptr, &err), 0) << err;
    // Equality of the whole payload covers record order, header and compressed bytes, so a change
    // in how the files are compressed fails here even if they inflate to the same content.
    EXPECT_TRUE(lvtest::ReadFile(dir.Path() + "/again.bin") == ShippedPayload());
}
