// The installer's PayloadReader over the shipped payload and over payloads that test its
// edges: other record types, names of length 0 and 255, and fields cut short.
#include <gtest/gtest.h>

#include "PayloadTestSupport.h"
#include "PayloadWriter.h"
#include "payload/PayloadReader.h"

using namespace payloadtest;

namespace {

// Walks payloads held in memory with the installer's own read functions and checks where each
// record ends as well as what it contains. ReadAll performs the walk and notes the stream position
// after each record, so a field read too short or too long shows up as a wrong position. ReadError
// runs the same walk over damaged bytes and returns the text of the EReadError it ends with. For
// the shipped payload, the positions are also compared with those found by the verifier's separate
// walk.
struct ReadRecord {
    uint16_t type;
    std::string name;
    int32_t size = 0, compressed = 0;
    int32_t next = 0;  // where the next record begins
};

// Reads every record as the installer does: type, then name, sizes and a seek past the data.
std::vector<ReadRecord> ReadAll(TStream& s, uint16_t* count, int32_t* total) {
    *count = ReadWord(&s);
    *total = ReadLong(&s);
    std::vector<ReadRecord> out;
    for (uint32_t i = 0; i < *count; ++i) {
        ReadRecord r;
        r.type = ReadWord(&s);
        ShortString name;
        // Types other than 1 and 2 consist of the two type bytes alone. Reading a name for them
        // would consume the start of the next record.
        if (r.type == 1 || r.type == 2) {
            ReadShortString(&s, name);
            r.name = name.ToString();
        }
        // The data that follows is a zlib stream, so the seek goes by the compressed length and
        // not by the size. Both fields must be read before Position is taken, since the skip
        // counts from the first data byte.
        if (r.type == 2) {
            r.size = ReadLong(&s);
            r.compressed = ReadLong(&s);
            s.SetPosition(s.Position() + r.compressed);
        }
        r.next = s.Position();
        out.push_back(r);
    }
    return out;
}

// Returns "" when all announced records could be read. An exception other than EReadError passes
// through and fails the test.
std::string ReadError(const std::string& bytes) {
    lvtest::MemoryPayloadStream s(bytes);
    uint16_t count;
    int32_t total;
    try {
        ReadAll(s, &count, &total);
    } catch (const EReadError& e) {
        return e.Message();
    }
    return "";
}

}  // namespace

TEST(PayloadReader, ReadsTheShippedPayload) {
    std::string bytes = ShippedPayload();
    lvtest::MemoryPayloadStream s(bytes);
    uint16_t count;
    int32_t total;
    auto records = ReadAll(s, &count, &total);
    EXPECT_EQ(count, 18);
    EXPECT_EQ(total, kShippedTotal);
    auto walk = Records(bytes);
    ASSERT_EQ(records.size(), ShippedRecords().size());
    // Wider than the 32-bit total, so the sum itself cannot overflow. Directory records add their
    // default size of 0.
    int64_t sum = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(ShippedRecords()[i].name);
        EXPECT_EQ(records[i].type, ShippedRecords()[i].type);
        EXPECT_EQ(records[i].name, ShippedRecords()[i].name);
        EXPECT_EQ(records[i].size, ShippedRecords()[i].size);
        sum += records[i].size;
        // The next record begins where the walk finds it; after the last, at the end.
        int32_t expectedNext = i + 1 < walk.size() ? int32_t(walk[i + 1].offset) : int32_t(bytes.size());
        EXPECT_EQ(records[i].next, expectedNext);
    }
    EXPECT_EQ(sum, total);
    // Reading must use up the payload exactly, with no bytes left after the last record.
    EXPECT_EQ(s.Position(), int32_t(bytes.size()));
}

TEST(PayloadReader, OtherTypesTakeTwoBytesAndCount) {
    payload::PayloadWriter w;
    w.AddDirectory("[InstallationDirectory]");
    w.AddBareRecord(3);
    w.AddBareRecord(0);
    // Both bytes of this type equal 1, so a reader that looked at just one of them would take it
    // for a directory and try to read a name.
    w.AddBareRecord(0x0101);
    w.AddBareRecord(0xFFFF);
    w.AddFile("after.txt", "abc");
    std::string bytes = w.WriteToMemory();
    lvtest::MemoryPayloadStream s(bytes);
    uint16_t count;
    int32_t total;
    auto records = ReadAll(s, &count, &total);
    ASSERT_EQ(count, 6);
    ASSERT_EQ(records.size(), 6u);
    // Header of 6 bytes, type of 2, length byte, and a name of 23 characters: 32. The four bare
    // records then end at 34, 36, 38 and 40.
    const int32_t dirEnd = 6 + 2 + 1 + 23;
    const uint16_t types[] = {3, 0, 0x0101, 0xFFFF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[1 + i].type, types[i]);
        EXPECT_EQ(records[1 + i].next, dirEnd + 2 * (i + 1));
    }
    // The file record comes out intact only if none of the four types before it moved the stream
    // by more than its two bytes.
    EXPECT_EQ(records[5].name, "after.txt");
    EXPECT_EQ(records[5].size, 3);
    EXPECT_EQ(records[5].next, int32_t(bytes.size()));
}

TEST(PayloadReader, NamesOfLengthZeroAnd255) {
    payload::PayloadWriter w;
    // 250 letters and the five bytes added next make 255, the largest length one byte can state.
    // The space after \x01 also ends that escape.
    std::string longName(250, 'L');
    longName += "\xC0\xFF\x01 x";  // any bytes at all, taken as they stand
    ASSERT_EQ(longName.size(), 255u);
    w.AddDirectory("");
    w.AddFile(longName, "data");
    w.AddFile("", "more");
    lvtest::MemoryPayloadStream s(w.WriteToMemory());
    uint16_t count;
    int32_t total;
    auto records = ReadAll(s, &count, &total);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "");
    // An empty name still has its length byte, so the record takes 3 bytes and ends at 9.
    EXPECT_EQ(records[0].next, 6 + 3);
    EXPECT_EQ(records[1].name, longName);
    EXPECT_EQ(records[2].name, "");
    EXPECT_EQ(records[2].size, 4);
}

TEST(PayloadReader, FieldsCutShortRaiseStreamReadError) {
    payload::PayloadWriter w;
    w.AddDirectory("[InstallationDirectory]");
    w.AddFile("a.txt", "hello");
    const std::string bytes = w.WriteToMemory();
    // With the 23-character name, the directory record starts at 6 and the file record at 32. Its
    // type, length byte and 5-character name put the two size fields at 40 and 44. Keeping 43
    // bytes therefore cuts the first of them and keeping 46 the second.
    const size_t dir = 6, file = dir + 26, sizes = file + 2 + 1 + 5;
    struct Case {
        const char* where;
        size_t keep;
    } cases[] = {
        {"empty payload", 0},
        {"inside the count", 1},
        {"inside the total", 5},
        {"inside a type", dir + 1},
        {"before a name's length", dir + 2},
        {"inside a name", dir + 10},
        {"inside the uncompressed size", sizes + 3},
        {"inside the compressed size", sizes + 6},
        {"before the next record's type", bytes.size()},  // only the count says there is more
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::string cut = bytes.substr(0, c.keep);
        // The count is stored low byte first, so changing the first byte from 2 to 3 is enough to
        // announce a third record.
        if (c.keep == bytes.size()) cut[0] = 3;  // three records announced, two present
        EXPECT_EQ(ReadError(cut), "Stream read error");
    }
    // The uncut payload reads without error, so the failures above come from the cuts.
    EXPECT_EQ(ReadError(bytes), "");
}
