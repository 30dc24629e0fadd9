// The payload walk and the invariant checks. Each data field is inflated as a raw deflate
// stream after its two-byte zlib header has been checked by hand, and the Adler-32 trailer is
// compared here, so that every kind of damage gets its own message.
#include "PayloadVerifier.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "PayloadFormat.h"

namespace payload {
namespace {

// Walks a payload record by record and reports the first rule it finds broken. ScanPayload moves
// one offset through the header, types, names, size fields and data, and checks the bytes left
// before each read. When asked to inflate, it hands each data field to CheckStream, which knows
// nothing of records and returns a Failure; ScanPayload adds the record's index and label to it.
// The checks on the payload as a whole come last, because they need the final offset and the
// finished sum of sizes.
struct Failure {
    Problem problem;
    std::string message;
};

std::string Label(size_t index, const std::string& name) {
    return "record " + std::to_string(index) + " (\"" + name + "\")";
}

// Checks one data field; an empty message when it is exactly one good stream of `size` bytes.
Failure CheckStream(const uint8_t* p, uint32_t c, uint32_t size) {
    if (c < 2) return {Problem::StreamIncomplete, "data field of " + std::to_string(c) + " bytes ends inside the zlib header"};
    unsigned cmf = p[0], flg = p[1];
    if ((cmf & 0x0F) != 8) return {Problem::NotZlib, "not a zlib stream: compression method " + std::to_string(cmf & 0x0F) + ", not deflate"};
    // The two header bytes, read as one big-endian number, must divide by 31: 0x78 0x9C is 30876,
    // which is 31 * 996.
    if ((cmf * 256 + flg) % 31 != 0) return {Problem::NotZlib, "not a zlib stream: header check bits are wrong"};
    // The high four bits hold the window's base-2 logarithm less 8, so 7 stands for 2^15 bytes,
    // the largest window deflate allows.
    if ((cmf >> 4) > 7) return {Problem::WindowTooLarge, "zlib window of 2^" + std::to_string((cmf >> 4) + 8) + " bytes is larger than 32 KiB"};
    if (flg & 0x20) return {Problem::PresetDictionary, "zlib stream needs a preset dictionary"};

    z_stream z{};
    // Negative window bits select raw deflate with a 32 KiB window. zlib then leaves the trailer
    // unread, and offset stops right after the last deflate byte.
    if (inflateInit2(&z, -15) != Z_OK) return {Problem::CorruptStream, "cannot start zlib"};
    // Releases zlib's state on every return below; it is declared only after inflateInit2 has
    // succeeded.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    std::vector<uint8_t> out(64 * 1024);
    // With a null buffer, adler32 returns the checksum's starting value, 1.
    uLong adler = adler32(0, nullptr, 0);
    uint64_t produced = 0;
    uint64_t offset = 2;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Feed at most 1 GiB at a time: avail_in is 32-bit.
        uint64_t left = c - offset;
        z.next_in = const_cast<Bytef*>(p + offset);
        z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
        uInt given = z.avail_in;
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // What zlib left in avail_in was not consumed and is offered again in the next round.
        offset += given - z.avail_in;
        size_t n = out.size() - z.avail_out;
        // The output is counted and summed before rc is examined, because the call that returns
        // Z_STREAM_END can deliver the last bytes as well.
        produced += n;
        adler = adler32(adler, out.data(), uInt(n));
        // Tested in every round, so a small stream that expands enormously is dropped at most 64
        // KiB past the announced size.
        if (produced > size)
            return {Problem::InflatesTooLong, "zlib stream inflates to more than the record's " + std::to_string(size) + " bytes"};
        if (rc == Z_DATA_ERROR)
            return {Problem::CorruptStream, std::string("deflate data is damaged (") + (z.msg ? z.msg : "data error") + ")"};
        // With the input used up and output space to spare, zlib is waiting for bytes that do not
        // exist. A full output buffer proves nothing, since more output may be pending, so the
        // loop goes round again; if that call makes no progress it returns Z_BUF_ERROR.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && offset == c && z.avail_out != 0))
            return {Problem::StreamIncomplete, "data field of " + std::to_string(c) + " bytes ends inside the zlib stream"};
        if (rc != Z_OK && rc != Z_STREAM_END)
            return {Problem::CorruptStream, "zlib error " + std::to_string(rc)};
    }
    if (produced != size)
        return {Problem::InflatesTooShort, "zlib stream inflates to " + std::to_string(produced) + " bytes, not the record's " + std::to_string(size)};
    if (c - offset < 4)
        return {Problem::StreamIncomplete, "data field of " + std::to_string(c) + " bytes ends inside the Adler-32 trailer"};
    // The trailer is big-endian, unlike the payload's own little-endian fields. The casts keep the
    // shift by 24 out of signed int.
    uint32_t trailer = (uint32_t(p[offset]) << 24) | (uint32_t(p[offset + 1]) << 16) | (uint32_t(p[offset + 2]) << 8) | p[offset + 3];
    if (trailer != uint32_t(adler)) return {Problem::AdlerMismatch, "Adler-32 trailer does not match the inflated bytes"};
    offset += 4;
    // The field must hold the header, the deflate data and the trailer and nothing else: a 20-byte
    // stream in a 21-byte field fails here.
    if (offset != c)
        return {Problem::DataAfterStream, "zlib stream ends after " + std::to_string(offset) + " of the data field's " +
                                              std::to_string(c) + " bytes: the compressed size is not exact"};
    return {Problem::None, ""};
}

}  // namespace

const char* ProblemName(Problem p) {
    switch (p) {
        case Problem::None: return "none";
        case Problem::HeaderTruncated: return "header-truncated";
        case Problem::TypeTruncated: return "type-truncated";
        case Problem::NameTruncated: return "name-truncated";
        case Problem::SizeFieldTruncated: return "size-field-truncated";
        case Problem::NegativeSize: return "negative-size";
        case Problem::DataPastEnd: return "data-past-end";
        case Problem::NotZlib: return "not-zlib";
        case Problem::WindowTooLarge: return "window-too-large";
        case Problem::PresetDictionary: return "preset-dictionary";
        case Problem::CorruptStream: return "corrupt-stream";
        case Problem::InflatesTooLong: return "inflates-too-long";
        case Problem::InflatesTooShort: return "inflates-too-short";
        case Problem::AdlerMismatch: return "adler-mismatch";
        case Problem::StreamIncomplete: return "stream-incomplete";
        case Problem::DataAfterStream: return "data-after-stream";
        case Problem::TrailingBytes: return "trailing-bytes";
        case Problem::TotalMismatch: return "total-mismatch";
        case Problem::FilesWithZeroTotal: return "files-with-zero-total";
        case Problem::PayloadTooLarge: return "payload-too-large";
    }
    return "?";
}

VerifyResult ScanPayload(const uint8_t* data, size_t size, bool inflate,
                         const std::function<void(const RecordInfo&)>& onRecord) {
    VerifyResult r;
    // Keeps the count, total and sum gathered so far in the result. Records are numbered from 1,
    // and record 0 marks a problem of the payload as a whole.
    auto fail = [&](Problem p, size_t record, std::string message) {
        r.problem = p;
        r.record = record;
        r.message = std::move(message);
        return r;
    };
    if (size < kHeaderSize)
        return fail(Problem::HeaderTruncated, 0, "header truncated: the payload has " + std::to_string(size) + " bytes, the header needs 6");
    r.count = le::Get16(data);
    r.total = int32_t(le::Get32(data + 2));
    // Comes after the header is read, so that even this failure reports the count and total.
    if (size > uint64_t(kMaxSize))
        return fail(Problem::PayloadTooLarge, 0, "the payload has " + std::to_string(size) + " bytes, more than 2147483647");

    // pos never exceeds size, as each step forward follows a check of the bytes left. That is why
    // size - pos cannot wrap below zero; keep a check before any new advance.
    uint64_t pos = kHeaderSize;
    bool anyFile = false;
    for (size_t i = 1; i <= r.count; ++i) {
        RecordInfo rec;
        rec.index = i;
        rec.offset = pos;
        std::string at = "record " + std::to_string(i);
        if (size - pos < 2)
            return fail(Problem::TypeTruncated, i, at + ": the payload ends inside the type field at offset " + std::to_string(pos));
        rec.type = le::Get16(data + pos);
        pos += 2;
        // Records of other types consist of the two type bytes alone, so the next record follows
        // at once.
        if (rec.type == kDirectoryRecord || rec.type == kFileRecord) {
            if (size - pos < 1)
                return fail(Problem::NameTruncated, i, at + ": the payload ends inside the name's length byte");
            size_t n = data[pos++];
            if (size - pos < n)
                return fail(Problem::NameTruncated, i, at + ": the payload ends inside the name (" + std::to_string(size - pos) +
                                                           " of " + std::to_string(n) + " bytes)");
            rec.name.assign(reinterpret_cast<const char*>(data + pos), n);
            pos += n;
        }
        if (rec.type == kFileRecord) {
            at = Label(i, rec.name);
            if (size - pos < 8)
                return fail(Problem::SizeFieldTruncated, i, at + ": the payload ends inside the size fields");
            rec.size = int32_t(le::Get32(data + pos));
            rec.compressed = int32_t(le::Get32(data + pos + 4));
            pos += 8;
            rec.dataOffset = pos;
            anyFile = true;
        }
        // The callback runs before the sizes and data are checked, so it also sees a record that
        // fails just below, and rec.size or rec.compressed may be negative. A record cut off
        // inside its fields does not reach it.
        if (onRecord) onRecord(rec);
        if (rec.type != kFileRecord) continue;
        // Negative sizes must be refused before the unsigned casts below, where -1 would turn into
        // a huge length and be reported as data past the end.
        if (rec.size < 0) return fail(Problem::NegativeSize, i, at + ": uncompressed size field has the top bit set (" + std::to_string(uint32_t(rec.size)) + ")");
        if (rec.compressed < 0) return fail(Problem::NegativeSize, i, at + ": compressed size field has the top bit set (" + std::to_string(uint32_t(rec.compressed)) + ")");
        r.sum += rec.size;
        if (size - pos < uint64_t(rec.compressed))
            return fail(Problem::DataPastEnd, i, at + ": data field of " + std::to_string(rec.compressed) + " bytes at offset " +
                                                     std::to_string(pos) + " runs past the end of the payload (" + std::to_string(size) + " bytes)");
        // Without inflate, only the field's bounds are checked and its content is skipped unread.
        if (inflate) {
            Failure f = CheckStream(data + pos, uint32_t(rec.compressed), uint32_t(rec.size));
            if (f.problem != Problem::None) return fail(f.problem, i, at + ": " + f.message);
        }
        pos += uint64_t(rec.compressed);
    }
    if (pos != size)
        return fail(Problem::TrailingBytes, 0, std::to_string(size - pos) + " bytes follow the last record (the header announces " +
                                                   std::to_string(r.count) + " records)");
    // A header total with the top bit set reads as negative and fails here, since the sum holds no
    // negative size.
    if (r.sum != int64_t(r.total))
        return fail(Problem::TotalMismatch, 0, "header total " + std::to_string(r.total) + " is not the sum of the file sizes, " + std::to_string(r.sum));
    // The total equals the sum by now, so this catches a payload whose files are all empty.
    if (anyFile && r.total == 0)
        return fail(Problem::FilesWithZeroTotal, 0, "the payload has file records but a header total of 0");
    return r;
}

}  // namespace payload
