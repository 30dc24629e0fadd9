// TDecompressionStream over an in-memory source: what a read delivers, where it leaves the
// source, how often it beeps, seeking, the errors, and the check of the stream's trailer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "ExtractFixture.h"
#include "TestPayload.h"
#include "payload/ZlibStream.h"

namespace lvtest {
namespace {

// Each test builds a fresh machine and wraps a compressed string in a MemoryPayloadStream, whose
// position and read count show what the decompression stream did to its source. The machine's
// trace supplies the beeps.
class DecompressionStreamTest : public ::testing::Test {
protected:
    // A test that counts beeps clears the trace just before the read it measures, so that nothing
    // done while setting up is counted.
    ExtractMachine machine_;

    // The buffer is made for the whole request and then cut to what Read returned, so a short read
    // shows as a shorter string instead of trailing zeros. Neither count nor the result may be
    // negative, because both are converted to size_t.
    std::string ReadAll(TStream& stream, int32_t count) {
        std::string out(size_t(count), '\0');
        out.resize(size_t(stream.Read(out.data(), count)));
        return out;
    }
};

// An empty result means that f ended normally, which lets a test compare success and failure with
// one string. Exceptions of other types are not caught here and end the test.
template <class F>
std::string Failure(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return Describe(e);
    }
    return "";
}

TEST_F(DecompressionStreamTest, ReadsEveryByteAndLeavesTheSourceWhereTheLastRefillStopped) {
    // Random bytes hardly compress, so the first 100,000 alone take the data past one refill of
    // 65,536 bytes.
    std::string content = RandomBytes(100000, 1) + TextBytes(200000, 1);
    std::string data = Compress(content);
    ASSERT_GT(data.size(), 65536u);
    // The padding is longer than one refill. The last refill is therefore a full one, and the
    // source must stop at a multiple of 65,536.
    MemoryPayloadStream source(data + std::string(100000, 'x'));
    TDecompressionStream stream(&source);
    EXPECT_EQ(ReadAll(stream, int32_t(content.size())), content);
    // Rounds up to whole refills: 120,000 bytes of data would give (120,000 + 65,535) / 65,536 = 2
    // blocks, and so a source position of 131,072.
    int32_t blocks = int32_t((data.size() + 65535) / 65536);
    EXPECT_EQ(source.Position(), blocks * 65536);
    EXPECT_EQ(stream.Position(), int32_t(content.size()));
}

TEST_F(DecompressionStreamTest, OneReadOfTenBytesBeepsOnce) {
    MemoryPayloadStream source(Compress(TextBytes(1000, 2)));
    TDecompressionStream stream(&source);
    char buffer[10];
    machine_.Machine().ClearTrace();
    EXPECT_EQ(stream.Read(buffer, 10), 10);
    EXPECT_EQ(machine_.Beeps(), 1u);
    EXPECT_EQ(source.Reads(), 1);
}

TEST_F(DecompressionStreamTest, AReadWhoseInputRunsOutTwiceBeepsThreeTimes) {
    std::string content = RandomBytes(150000, 3);  // stored blocks: output follows input closely
    MemoryPayloadStream source(Compress(content));
    TDecompressionStream stream(&source);
    machine_.Machine().ClearTrace();
    // Two refills bring 131,072 bytes of input, too few for 140,000 bytes of output that did not
    // shrink, so a third is needed. The whole data is shorter than the 196,608 bytes of three
    // refills.
    EXPECT_EQ(ReadAll(stream, 140000), content.substr(0, 140000));
    EXPECT_EQ(machine_.Beeps(), 3u);
    EXPECT_EQ(source.Reads(), 3);
}

TEST_F(DecompressionStreamTest, AReadOfNothingNeitherInflatesNorBeepsButRepositionsTheSource) {
    MemoryPayloadStream source(Compress("abc"));
    TDecompressionStream stream(&source);
    // The stream was made with the source at 0, so the empty read has to bring it back from 2 to
    // 0.
    source.SetPosition(2);
    machine_.Machine().ClearTrace();
    char c;
    EXPECT_EQ(stream.Read(&c, 0), 0);
    EXPECT_EQ(machine_.Beeps(), 0u);
    EXPECT_EQ(source.Position(), 0);
}

TEST_F(DecompressionStreamTest, EveryReadContinuesWhereTheLastRefillStoppedWhateverMovedTheSource) {
    std::string content = TextBytes(200000, 4);
    MemoryPayloadStream source(Compress(content));
    TDecompressionStream stream(&source);
    EXPECT_EQ(ReadAll(stream, 1000), content.substr(0, 1000));
    // The first read left the source where its refill stopped. Moving it to 0 must not make the
    // second read take the same input again: the two reads together give the 200,000 bytes once,
    // in order.
    source.SetPosition(0);
    EXPECT_EQ(ReadAll(stream, 199000), content.substr(1000));
}

TEST_F(DecompressionStreamTest, RefillHookIsCalledAfterEveryRefill) {
    std::string content = RandomBytes(150000, 5);
    MemoryPayloadStream source(Compress(content));
    TDecompressionStream stream(&source);
    int calls = 0;
    stream.RefillHook.Context = &calls;
    // The lambda captures nothing, so the counter reaches it through Context. The check inside
    // requires SourcePosition to be brought up to date before the hook runs, not after it.
    stream.RefillHook.Code = [](void* context, TCustomZlibStream* sender) {
        ++*static_cast<int*>(context);
        EXPECT_EQ(sender->SourcePosition, sender->Source->Position());
    };
    ReadAll(stream, 150000);
    EXPECT_EQ(calls, 3);
}

TEST_F(DecompressionStreamTest, AStreamShorterThanAskedIsAShortReadAndNoLoop) {
    // Bytes after the end of the zlib stream stay in the input buffer: the read must still end.
    MemoryPayloadStream source(Compress("short content") + std::string(5000, '\x01'));
    TDecompressionStream stream(&source);
    EXPECT_EQ(ReadAll(stream, 100), "short content");
    EXPECT_EQ(stream.Read(nullptr, 0), 0);
    char buffer[100];
    // The stream has already ended, so Read can deliver none of the 10 bytes. ReadExact turns that
    // shortage into an exception where Read just returns a smaller count.
    EXPECT_EQ(Failure([&] { stream.ReadExact(buffer, 10); }), "EReadError: Stream read error");
}

TEST_F(DecompressionStreamTest, ASourceThatEndsEarlyIsAShortReadThatReadExactRejects) {
    std::string data = Compress(TextBytes(5000, 6));
    MemoryPayloadStream source(data.substr(0, data.size() / 2));
    TDecompressionStream stream(&source);
    std::string got = ReadAll(stream, 5000);
    EXPECT_LT(got.size(), 5000u);
    TDecompressionStream again(&source);
    // The first stream left the source at its end, and a new stream starts from wherever the
    // source stands. Seeking to 0 takes the source back to its beginning, so that this stream
    // meets the same half of the data.
    again.SetPosition(0);
    char buffer[5000];
    EXPECT_EQ(Failure([&] { again.ReadExact(buffer, 5000); }), "EReadError: Stream read error");
}

TEST_F(DecompressionStreamTest, DamagedOrDictionaryStreamsAreCompressionErrors) {
    std::string damaged = Compress(TextBytes(5000, 7));
    // The low four bits of a zlib stream's first byte name the method and must be 8; here they are
    // 2.
    damaged[0] = 0x12;  // not a zlib header
    std::string withDictionary;
    {
        z_stream z{};
        deflateInit(&z, 9);
        const char dictionary[] = "lumivane theme window";
        // The dictionary has to be set before the first call of deflate. Its length leaves out the
        // terminating NUL. The stream's header then announces a dictionary, and inflate cannot go
        // on without being given it.
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary - 1);
        std::string in = "lumivane theme window lumivane";
        unsigned char out[256];
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = out;
        z.avail_out = sizeof out;
        deflate(&z, Z_FINISH);
        // What is left of avail_out tells how much was written. One call with Z_FINISH is enough
        // because the 30 input bytes fit easily into 256 bytes of output.
        withDictionary.assign(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
        deflateEnd(&z);
    }
    for (const std::string& data : {damaged, withDictionary}) {
        MemoryPayloadStream source(data);
        TDecompressionStream stream(&source);
        char buffer[100];
        EXPECT_EQ(Failure([&] { stream.Read(buffer, 100); }), "ECompressionError: error");
    }
}

TEST_F(DecompressionStreamTest, SeekingForwardSkipsAndRestartingReadsFromSourcePositionZero) {
    std::string content = TextBytes(20000, 8);
    MemoryPayloadStream source(Compress(content));
    TDecompressionStream stream(&source);
    EXPECT_EQ(stream.Seek(0, soFromCurrent), 0);
    EXPECT_EQ(stream.Seek(5000, soFromCurrent), 5000);      // 1 block of 4,096 and 904 bytes
    EXPECT_EQ(ReadAll(stream, 10), content.substr(5000, 10));
    // The stream stands at 5,010 after the ten bytes just read, so this absolute seek inflates and
    // drops the 3,990 bytes in between.
    EXPECT_EQ(stream.Seek(9000, soFromBeginning), 9000);
    EXPECT_EQ(ReadAll(stream, 10), content.substr(9000, 10));
    // A restart must go to position 0 of the source, whatever position the source holds when the
    // seek is made.
    source.SetPosition(12345);
    EXPECT_EQ(stream.Seek(0, soFromBeginning), 0);
    EXPECT_EQ(source.Position(), 0);
    EXPECT_EQ(ReadAll(stream, 20000), content);
    // All 20,000 bytes have been read, so skipping one more runs into the end of the stream.
    EXPECT_EQ(Failure([&] { stream.Seek(1, soFromCurrent); }), "EReadError: Stream read error");
}

TEST_F(DecompressionStreamTest, InvalidOperationsRaise) {
    MemoryPayloadStream source(Compress(TextBytes(1000, 9)));
    TDecompressionStream stream(&source);
    char buffer[10];
    stream.Read(buffer, 10);
    const std::string invalid = "EDecompressionError: Invalid stream operation";
    // The stream stands at 10 from here on. Backward seeks are refused except a restart at 0, and
    // the end cannot be sought because the size is unknown. The last check shows that no refused
    // call moved the position.
    EXPECT_EQ(Failure([&] { stream.Seek(0, soFromEnd); }), invalid);
    EXPECT_EQ(Failure([&] { stream.Seek(-1, soFromCurrent); }), invalid);
    EXPECT_EQ(Failure([&] { stream.Seek(10, soFromBeginning); }), invalid);  // the current position
    EXPECT_EQ(Failure([&] { stream.Seek(5, soFromBeginning); }), invalid);
    EXPECT_EQ(Failure([&] { stream.Size(); }), invalid);
    EXPECT_EQ(Failure([&] { stream.Write(buffer, 1); }), invalid);
    EXPECT_EQ(stream.Position(), 10);
}

TEST_F(DecompressionStreamTest, TwoStreamsOfOnePayloadReadOneAfterTheOther) {
    std::string first = TextBytes(70000, 10), second = RandomBytes(3000, 11);
    std::string payload = PayloadBuilder().File("one", first).File("two", second).Build();
    MemoryPayloadStream source(payload);
    // The payload's header takes 6 bytes (a 2-byte count and a 4-byte total). A file record then
    // has a 2-byte type, a length byte, the 3 letters of the name and two 4-byte sizes, so the
    // first data begins at 20.
    size_t firstData = 6 + 2 + 1 + 3 + 8;
    size_t secondData = firstData + Compress(first).size() + 2 + 1 + 3 + 8;
    source.SetPosition(int32_t(firstData));
    {
        TDecompressionStream stream(&source);
        EXPECT_EQ(ReadAll(stream, int32_t(first.size())), first);
    }
    // The first stream may have read ahead past its own data, so the source's position is no guide
    // to the next record and has to be set.
    source.SetPosition(int32_t(secondData));
    TDecompressionStream stream(&source);
    EXPECT_EQ(ReadAll(stream, int32_t(second.size())), second);
}

// A stream reused for the next record is a fresh one: it starts at the source's position, counts
// its output from 0, reads nothing ahead, and forgets what the last record left (its buffered
// input, its end, a failure, the hook).
TEST_F(DecompressionStreamTest, AReusedStreamReadsTheNextRecordAsANewOneWould) {
    std::string first = TextBytes(70000, 13), second = RandomBytes(3000, 14), third = TextBytes(500, 15);
    std::string damaged = Compress(TextBytes(5000, 16));
    damaged[0] = 0x12;
    std::string payload = Compress(first) + damaged + Compress(second) + Compress(third);
    // Compressing the same bytes again gives the same length, so the offsets can be worked out
    // from separate calls. The damaged record keeps its length, as only one byte is replaced.
    size_t damagedAt = Compress(first).size(), secondAt = damagedAt + damaged.size();
    size_t thirdAt = secondAt + Compress(second).size();
    MemoryPayloadStream source(payload);
    TDecompressionStream stream(&source);
    int hookCalls = 0;
    stream.RefillHook.Context = &hookCalls;
    stream.RefillHook.Code = [](void* context, TCustomZlibStream*) { ++*static_cast<int*>(context); };
    std::string buffer(first.size(), '\0');
    stream.ReadExact(buffer.data(), int32_t(first.size()));
    stream.CheckStreamEnd();
    EXPECT_EQ(buffer, first);
    // How many refills the first record took depends on how well it compressed, so the number is
    // kept as a baseline: the later check is that it does not grow.
    const int firstCalls = hookCalls;
    EXPECT_GE(firstCalls, 1);

    source.SetPosition(int32_t(damagedAt));
    stream.Reuse(&source);
    char scratch[100];
    EXPECT_EQ(Failure([&] { stream.Read(scratch, 100); }), "ECompressionError: error");

    source.SetPosition(int32_t(secondAt));
    int reads = source.Reads();
    stream.Reuse(&source);
    EXPECT_EQ(source.Reads(), reads);  // nothing read ahead
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.SourcePosition, int32_t(secondAt));
    source.SetPosition(0);  // moved by someone else: the first read goes back to where it began
    EXPECT_EQ(ReadAll(stream, int32_t(second.size())), second);
    stream.CheckStreamEnd();
    EXPECT_EQ(hookCalls, firstCalls);  // the hook was the last record's

    source.SetPosition(int32_t(thirdAt));
    stream.Reuse(&source);
    EXPECT_EQ(ReadAll(stream, 1000), third);  // a short read: the end is this stream's own
}

// A source that is no memory stream: its bytes can only be copied out through Read.
class CopyingStream : public TStream {
public:
    // The inner stream is held by reference and must outlive this one. Both share one position, so
    // moving the inner stream moves this one too.
    explicit CopyingStream(TStream& inner) : inner_(inner) {}
    int32_t Read(void* buffer, int32_t count) override { return inner_.Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override { return inner_.Write(buffer, count); }
    int32_t Seek(int32_t offset, uint16_t origin) override { return inner_.Seek(offset, origin); }

private:
    TStream& inner_;
};

// A source in memory is read without copying its bytes, and exactly as any other source: the same
// bytes come out, refills of 65,536 bytes read ahead past the end of the zlib stream into what
// follows it, and the source is left, after every read, where the last refill stopped.
TEST_F(DecompressionStreamTest, ASourceInMemoryIsReadAsAnyOtherSource) {
    std::string content = RandomBytes(90000, 17) + TextBytes(150000, 17);
    std::string data = Compress(content);
    ASSERT_GT(data.size(), 65536u);
    // The 70,000 bytes that follow exceed one refill, which keeps the last refill full and the
    // final source position a multiple of 65,536.
    MemoryPayloadStream memory(data + std::string(70000, '\x01'));
    CopyingStream copying(memory);
    // What can be seen from outside after one read. The two sources are compared step by step, so
    // a difference is reported at the read where it first appears.
    struct Step {
        int32_t position, sourcePosition, refills;
        std::string bytes;
    };
    auto readInSteps = [&](TStream& source) {
        memory.SetPosition(0);
        TDecompressionStream stream(&source);
        int refills = 0;
        stream.RefillHook.Context = &refills;
        stream.RefillHook.Code = [](void* context, TCustomZlibStream*) { ++*static_cast<int*>(context); };
        std::vector<Step> steps;
        // The first four reads take 170,004 bytes. The last asks for 200,000 and gets the
        // remaining 69,996, so the run also covers a short read at the end of the stream.
        for (int32_t count : {1, 70000, 3, 100000, 200000}) {
            std::string bytes = ReadAll(stream, count);
            steps.push_back({stream.Position(), source.Position(), refills, bytes});
        }
        return steps;
    };
    std::vector<Step> fromMemory = readInSteps(memory), copied = readInSteps(copying);
    ASSERT_EQ(fromMemory.size(), copied.size());
    std::string all;
    for (size_t i = 0; i < copied.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromMemory[i].position, copied[i].position);
        EXPECT_EQ(fromMemory[i].sourcePosition, copied[i].sourcePosition);
        EXPECT_EQ(fromMemory[i].refills, copied[i].refills);
        EXPECT_EQ(fromMemory[i].bytes, copied[i].bytes);
        all += fromMemory[i].bytes;
    }
    EXPECT_EQ(all, content);
    EXPECT_EQ(fromMemory.back().sourcePosition, int32_t((data.size() + 65535) / 65536 * 65536));
}

TEST_F(DecompressionStreamTest, TheTrailerIsCheckedAtTheEndOfTheStream) {
    std::string content = TextBytes(100000, 12);
    std::string good = Compress(content);
    std::string badCheck = good;
    // The last four bytes of a zlib stream are the Adler-32 of its content. Changing one bit there
    // leaves the compressed data itself intact.
    badCheck.back() ^= 0x40;
    std::string noTrailer = good.substr(0, good.size() - 4);
    struct Case {
        const char* what;
        std::string data;
        size_t readSize;
        std::string expected;
    } cases[] = {
        {"intact", good, content.size(), ""},
        {"bad check value", badCheck, content.size(), "ECompressionError: error"},
        {"missing trailer", noTrailer, content.size(), "ECompressionError: error"},
        {"more data than read", good, content.size() - 1, "ECompressionError: error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPayloadStream source(c.data);
        TDecompressionStream stream(&source);
        std::string buffer(c.readSize, '\0');
        // The read and the check share one call of Failure, so a case passes whichever of the two
        // raises the expected error. An intact stream must get through both.
        std::string error = Failure([&] {
            stream.ReadExact(buffer.data(), int32_t(c.readSize));
            stream.CheckStreamEnd();
        });
        EXPECT_EQ(error, c.expected);
    }
}

}  // namespace
}  // namespace lvtest
