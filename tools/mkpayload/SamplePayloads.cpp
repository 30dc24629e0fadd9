// The sample payloads.
#include "SamplePayloads.h"

#include <algorithm>
#include <functional>
#include <map>

#include "SyntheticContent.h"

namespace payload {
namespace {

struct BasicFile {
    const char* name;
    ContentKind kind;
    uint64_t size;
};

// Directory record 1, files 2-5, directory record 6, file 7.
const BasicFile kBasicFiles[] = {
    {"readme.txt", ContentKind::Text, 9000},
    {"program.bin", ContentKind::Mixed, 40000},
    {"noise.bin", ContentKind::Random, 5000},
    {"blank.dat", ContentKind::Zeros, 3000},
};

// Adds the seven records; faults is keyed by 1-based record number. Looking up a record without a
// fault inserts an empty FileFaults, which is why the map is taken by value. Only 2 to 5 and 7 are
// looked up, so a fault for directory record 1 or 6 would have no effect.
void AddBasic(PayloadWriter& w, uint64_t seed, std::map<int, FileFaults> faults = {}) {
    w.AddDirectory("[InstallationDirectory]");
    int record = 2;
    for (auto& f : kBasicFiles) {
        // The record number is added to the seed, so the files differ from each other yet come out
        // the same for the same seed.
        w.AddFile(f.name, SyntheticSource(f.kind, f.size, seed + uint64_t(record)), faults[record]);
        ++record;
    }
    w.AddDirectory("[Bitmaps]");
    w.AddFile("picture.bmp", SyntheticSource(ContentKind::Mixed, 12000, seed + 7), faults[7]);
}

// Where each record of the basic payload begins, and its data field, for cutting it short.
std::vector<RecordInfo> BasicLayout(uint64_t seed) {
    // Same seed and same records as the payload that Truncated cuts, so the offsets found here
    // hold there as well.
    std::string bytes = MakeBasicPayload(true, seed).WriteToMemory();
    std::vector<RecordInfo> records;
    // The layout is enough here, so nothing is inflated. The records arrive in order: records[0]
    // is record 1.
    ScanPayload(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false,
                [&](const RecordInfo& r) { records.push_back(r); });
    return records;
}

// Builds the basic payload twice, once in memory to measure it and once to be cut; cut turns the
// measured layout into the length to keep.
PayloadWriter Truncated(uint64_t seed, std::function<uint64_t(const std::vector<RecordInfo>&)> cut) {
    PayloadWriter w(false);
    AddBasic(w, seed);
    w.TruncateTo(cut(BasicLayout(seed)));
    return w;
}

// Basic payload with one damaged file record. The header total still comes from the true content
// sizes.
PayloadWriter WithFault(uint64_t seed, int record, FileFaults f) {
    PayloadWriter w(false);
    AddBasic(w, seed, {{record, std::move(f)}});
    return w;
}

PayloadWriter Huge(const SampleOptions& o) {
    // A size of 0 selects the default of 256 MiB.
    const uint64_t total = o.size ? o.size : 256ull << 20;
    // A checked writer, so a total above 2147483647 is refused when the payload is written.
    PayloadWriter w;
    SplitMix64 rng(o.seed);
    w.AddDirectory("[InstallationDirectory]");
    uint64_t left = total;
    // Files of a quarter to the whole of maxFile: a dozen or more, whatever the total.
    const uint64_t maxFile = std::clamp<uint64_t>(total / 6, 64u << 10, 64u << 20);
    // Indexed by i % 4 with i starting at 1, so the first file is text and the fourth random.
    const ContentKind kinds[] = {ContentKind::Random, ContentKind::Text, ContentKind::Mixed, ContentKind::Zeros};
    for (int i = 1; left > 0; ++i) {
        if (i == 4) w.AddDirectory("[Bitmaps]");
        // With the default total, maxFile is 256 / 6, about 42.7 MiB, and files start at about
        // 10.7 MiB. The last file takes whatever is left, so the sizes add up to the total
        // exactly.
        uint64_t size = std::min<uint64_t>(left, maxFile / 4 + rng.Below(maxFile - maxFile / 4));
        char name[32];
        std::snprintf(name, sizeof name, "huge-%03d.bin", i);
        // Multiplying by 1000 keeps the content seeds of neighbouring option seeds apart for up to
        // 999 files.
        w.AddFile(name, SyntheticSource(kinds[i % 4], size, o.seed * 1000 + uint64_t(i)));
        left -= size;
    }
    return w;
}

PayloadWriter ManySmall(const SampleOptions& o) {
    PayloadWriter w;
    SplitMix64 rng(o.seed);
    w.AddDirectory("[InstallationDirectory]");
    // Starts at 1 because the directory is already one record: 65,534 files bring the count to
    // exactly the 65,535 that a checked writer accepts.
    for (size_t i = 1; i < kMaxRecords; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05zu.txt", i);
        // At least 1 byte, so no file is empty. Even at 64 bytes each the total is 4,194,176, far
        // below the limit.
        uint64_t size = 1 + rng.Below(64);
        // Every third file is random, the others text.
        w.AddFile(name, SyntheticSource(i % 3 ? ContentKind::Text : ContentKind::Random, size, o.seed + i));
    }
    return w;
}

// The info can be listed without building anything; make builds a new writer each time it is
// called.
struct Sample {
    SampleInfo info;
    std::function<PayloadWriter(const SampleOptions&)> make;
};

// Built once, on the first call. MakeSample and SampleCatalogue both read this list, so a sample
// added here appears in both.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        auto add = [&](std::string name, std::string description, Problem expected,
                       std::function<PayloadWriter(const SampleOptions&)> make) {
            s.push_back({{std::move(name), std::move(description), expected}, std::move(make)});
        };
        add("basic", "7 records: [InstallationDirectory], 4 files of text, mixed, random and zero bytes, [Bitmaps], 1 file",
            Problem::None, [](const SampleOptions& o) { return MakeBasicPayload(true, o.seed); });
        // Passes the checked writer because a total of 0 is refused only when there are file
        // records.
        add("empty", "record count 0, total 0: the header alone", Problem::None,
            [](const SampleOptions&) { return PayloadWriter(); });
        add("bare-types", "records of types 3, 0, 0x0101 and 0xFFFF (two bytes each) between file records",
            Problem::None, [](const SampleOptions& o) {
                PayloadWriter w;
                w.AddDirectory("[InstallationDirectory]");
                w.AddFile("first.txt", SyntheticSource(ContentKind::Text, 1000, o.seed));
                // 0x0101 has the same value in both bytes, so a reader that looks at one byte
                // alone would take it for type 1.
                for (uint16_t t : {3, 0, 0x0101, 0xFFFF}) w.AddBareRecord(t);
                w.AddFile("second.txt", SyntheticSource(ContentKind::Text, 2000, o.seed + 1));
                return w;
            });
        add("long-name", "a file whose name is 255 bytes long", Problem::None, [](const SampleOptions& o) {
            PayloadWriter w;
            w.AddDirectory("[InstallationDirectory]");
            // 251 + 4 bytes make 255, the most that the length byte can hold.
            w.AddFile(std::string(251, 'n') + ".txt", SyntheticSource(ContentKind::Text, 500, o.seed));
            return w;
        });
        add("empty-names", "a directory record and a file record with names of length 0", Problem::None,
            [](const SampleOptions& o) {
                PayloadWriter w;
                w.AddDirectory("");
                w.AddFile("", SyntheticSource(ContentKind::Text, 100, o.seed));
                return w;
            });
        add("literal-dirs", "directory names that only look like macros: \"[bitmaps]\", \"[WINDOWSDIRECTORY]\"",
            Problem::None, [](const SampleOptions& o) {
                PayloadWriter w;
                w.AddDirectory("[bitmaps]");
                w.AddFile("a.txt", SyntheticSource(ContentKind::Text, 300, o.seed));
                w.AddDirectory("[WINDOWSDIRECTORY]");
                w.AddFile("b.txt", SyntheticSource(ContentKind::Text, 300, o.seed + 1));
                return w;
            });
        add("many-small", "65,535 records: [InstallationDirectory] and 65,534 files of 1 to 64 bytes",
            Problem::None, ManySmall);
        add("huge", "files of up to 64 MiB (a sixth of the total at most) of random, text, mixed and zero content, 256 MiB in all (--size)",
            Problem::None, Huge);
        add("damaged-middle", "basic, with bytes in the middle of record 3's deflate data flipped",
            Problem::CorruptStream, [](const SampleOptions& o) {
                FileFaults f;
                // Offsets into the compressed stream, not the content. The stream has to be longer
                // than 1003 bytes, or the writer throws for an offset outside it.
                f.xorBytes = {{1000, 0xFF}, {1001, 0xFF}, {1002, 0xFF}, {1003, 0xFF}};
                return WithFault(o.seed, 3, f);
            });
        add("bad-adler", "basic, with record 3's Adler-32 trailer wrong", Problem::AdlerMismatch,
            [](const SampleOptions& o) {
                FileFaults f;
                // Flips one bit in the last byte of the trailer; the deflate data stays intact, so
                // everything inflates before the checksum fails.
                f.xorBytes = {{-1, 0x01}};
                return WithFault(o.seed, 3, f);
            });
        add("preset-dictionary", "basic, with record 2 compressed against a preset dictionary",
            Problem::PresetDictionary, [](const SampleOptions& o) {
                // WithFault has no parameter for stream options, so the records are added by hand,
                // to an unchecked writer because a checked one refuses a dictionary.
                PayloadWriter w(false);
                w.AddDirectory("[InstallationDirectory]");
                StreamOptions dict;
                dict.presetDictionary = "lumivane corvandel light vane window theme";
                w.AddFile("readme.txt", SyntheticSource(ContentKind::Text, 9000, o.seed), {}, dict);
                return w;
            });
        add("size-too-large", "basic, record 2's uncompressed size field 100 more than the stream gives",
            Problem::InflatesTooShort, [](const SampleOptions& o) {
                FileFaults f;
                // Record 2 is readme.txt with 9000 bytes of content.
                f.sizeField = 9100;
                PayloadWriter w = WithFault(o.seed, 2, f);
                // Raises the header total along with the size field, from 69000 to 69100, so the
                // total still equals the sum of the fields and only the stream's length is wrong.
                w.SetTotal(MakeBasicPayload(true, o.seed).TotalSize() + 100);
                return w;
            });
        add("size-too-small", "basic, record 2's uncompressed size field 100 less than the stream gives",
            Problem::InflatesTooLong, [](const SampleOptions& o) {
                FileFaults f;
                f.sizeField = 8900;
                PayloadWriter w = WithFault(o.seed, 2, f);
                // Lowered to 68900 for the same reason.
                w.SetTotal(MakeBasicPayload(true, o.seed).TotalSize() - 100);
                return w;
            });
        add("negative-size", "basic, record 4's uncompressed size field 0x80000000", Problem::NegativeSize,
            [](const SampleOptions& o) {
                FileFaults f;
                // 2147483648 as a 64-bit value; read back as a signed 32-bit field it is
                // -2147483648.
                f.sizeField = 0x80000000LL;
                return WithFault(o.seed, 4, f);
            });
        add("compressed-size-long", "basic, record 2's data field 4 bytes longer than its zlib stream",
            Problem::DataAfterStream, [](const SampleOptions& o) {
                FileFaults f;
                // The explicit length is needed, since a string made from the literal alone would
                // end at its first null byte. The compressed size field counts these 4 bytes, so
                // the next record is still found.
                f.extraTail = std::string("\0\0\0\0", 4);
                return WithFault(o.seed, 2, f);
            });
        add("compressed-size-short", "basic, record 2's compressed size 10 less than its zlib stream",
            Problem::StreamIncomplete, [](const SampleOptions& o) {
                FileFaults f;
                // Takes the 4 bytes of the Adler-32 trailer and the last 6 before it. The
                // compressed size field shrinks too, so the layout stays consistent.
                f.dropTail = 10;
                return WithFault(o.seed, 2, f);
            });
        add("data-past-end", "basic, the last record's compressed size reaching past the end",
            Problem::DataPastEnd, [](const SampleOptions& o) {
                FileFaults f;
                // 1,048,576 is far more than the whole payload, whose contents come to 69000 bytes
                // before compression.
                f.compressedSizeField = 1 << 20;
                return WithFault(o.seed, 7, f);
            });
        add("total-high", "basic, header total 1000 above the sum of the file sizes", Problem::TotalMismatch,
            [](const SampleOptions& o) {
                PayloadWriter w(false);
                AddBasic(w, o.seed);
                w.SetTotal(w.TotalSize() + 1000);
                return w;
            });
        add("total-low", "basic, header total half the sum of the file sizes", Problem::TotalMismatch,
            [](const SampleOptions& o) {
                PayloadWriter w(false);
                AddBasic(w, o.seed);
                w.SetTotal(w.TotalSize() / 2);
                return w;
            });
        add("total-zero", "basic, header total 0", Problem::TotalMismatch, [](const SampleOptions& o) {
            PayloadWriter w(false);
            AddBasic(w, o.seed);
            // An explicit 0 counts as set, so Write uses it instead of the sum. The files hold
            // 69000 bytes, which makes this a mismatch and not the case of empty files with a zero
            // total.
            w.SetTotal(0);
            return w;
        });
        add("empty-files-zero-total", "two empty files and a header total of 0", Problem::FilesWithZeroTotal,
            [](const SampleOptions&) {
                // Has to be unchecked: FirstProblem refuses file records whose sizes sum to 0. No
                // SetTotal is needed, as the computed total is 0 already.
                PayloadWriter w(false);
                w.AddDirectory("[InstallationDirectory]");
                w.AddFile("empty1.txt", std::string());
                w.AddFile("empty2.txt", std::string());
                return w;
            });
        add("count-high", "basic, record count one more than the records", Problem::TypeTruncated,
            [](const SampleOptions& o) {
                PayloadWriter w(false);
                AddBasic(w, o.seed);
                // Announces 8 records, so a reader looks for an eighth type field where the
                // payload has ended.
                w.SetCount(uint32_t(w.RecordCount() + 1));
                return w;
            });
        add("count-low", "basic, record count one less than the records", Problem::TrailingBytes,
            [](const SampleOptions& o) {
                PayloadWriter w(false);
                AddBasic(w, o.seed);
                // Announces 6 records, which leaves all of record 7 as bytes after the last one.
                w.SetCount(uint32_t(w.RecordCount() - 1));
                return w;
            });
        add("trailing-garbage", "basic, followed by 16 bytes that belong to no record", Problem::TrailingBytes,
            [](const SampleOptions& o) {
                PayloadWriter w(false);
                AddBasic(w, o.seed);
                w.AppendTrailing(std::string(16, '\xAA'));
                return w;
            });
        add("truncated-header", "the first 3 bytes of basic", Problem::HeaderTruncated, [](const SampleOptions& o) {
            // Half of the 6-byte header; the layout is not needed for this cut.
            return Truncated(o.seed, [](auto&) { return 3; });
        });
        // r[5] is record 6, since the vector counts from 0. One of the two type bytes is kept.
        add("truncated-type", "basic, cut one byte into record 6's type field", Problem::TypeTruncated,
            [](const SampleOptions& o) { return Truncated(o.seed, [](auto& r) { return r[5].offset + 1; }); });
        // Skips the 2 type bytes and the length byte, then keeps 4 of the 10 name bytes: "read" of
        // "readme.txt".
        add("truncated-name", "basic, cut inside record 2's name", Problem::NameTruncated,
            [](const SampleOptions& o) { return Truncated(o.seed, [](auto& r) { return r[1].offset + 3 + 4; }); });
        // The compressed size field is the 4 bytes just before the data, so stopping 2 bytes short
        // of the data keeps half of it.
        add("truncated-sizes", "basic, cut inside record 3's compressed size field", Problem::SizeFieldTruncated,
            [](const SampleOptions& o) { return Truncated(o.seed, [](auto& r) { return r[2].dataOffset - 2; }); });
        add("truncated-data", "basic, cut in the middle of the last record's data", Problem::DataPastEnd,
            [](const SampleOptions& o) {
                // Keeps about half of record 7's data while its compressed size field still gives
                // the full length.
                return Truncated(o.seed, [](auto& r) { return r[6].dataOffset + uint64_t(r[6].compressed) / 2; });
            });
        return s;
    }();
    return samples;
}

}  // namespace

// checked decides only what may be done to the writer afterwards; the records, and so the bytes,
// are the same either way for one seed.
PayloadWriter MakeBasicPayload(bool checked, uint64_t seed) {
    PayloadWriter w(checked);
    AddBasic(w, seed);
    return w;
}

// Copies the descriptions out of Samples() once, in the order they were added.
const std::vector<SampleInfo>& SampleCatalogue() {
    static const std::vector<SampleInfo> infos = [] {
        std::vector<SampleInfo> v;
        for (auto& s : Samples()) v.push_back(s.info);
        return v;
    }();
    return infos;
}

// Finds the sample by exact name and builds it with the given options; an unknown name throws
// PayloadError.
PayloadWriter MakeSample(const std::string& name, const SampleOptions& options) {
    for (auto& s : Samples())
        if (s.info.name == name) return s.make(options);
    throw PayloadError("no sample payload named '" + name + "' (mkpayload sample --list)");
}

}  // namespace payload
