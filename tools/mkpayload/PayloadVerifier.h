// Reading a payload as the format defines it: the walk over its records (for listings) and the
// full check of every invariant (for verify), stopping at the first one that is broken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace payload {

// One record as it stands in the payload. Sizes are the fields as written (signed 32-bit).
struct RecordInfo {
    size_t index = 0;         // 1-based, as records are counted in listings
    uint64_t offset = 0;      // where the record's type field begins
    uint16_t type = 0;
    std::string name;         // directory and file records only
    int32_t size = 0;         // file records: the uncompressed size field
    int32_t compressed = 0;   // file records: the compressed size field
    uint64_t dataOffset = 0;  // file records: where the data field begins
};

// The invariants, each with its own code so that tests can tell them apart.
enum class Problem {
    None,
    HeaderTruncated,           // fewer than 6 bytes
    TypeTruncated,             // the payload ends inside a record's type field
    NameTruncated,             // ... inside a name's length byte or its bytes
    SizeFieldTruncated,        // ... inside a file record's size fields
    NegativeSize,              // a size field with the top bit set
    DataPastEnd,               // the data field runs past the end of the payload
    NotZlib,                   // no zlib header: not deflate, or a bad header check
    WindowTooLarge,            // a window above 32 KiB
    PresetDictionary,          // the stream needs a preset dictionary
    CorruptStream,             // deflate data that does not decode
    InflatesTooLong,           // more bytes than the record's uncompressed size
    InflatesTooShort,          // the stream ends before the record's uncompressed size
    AdlerMismatch,             // the Adler-32 trailer does not match the inflated bytes
    StreamIncomplete,          // the data field ends before the zlib stream does
    DataAfterStream,           // the zlib stream ends before the data field does
    TrailingBytes,             // bytes after the last announced record
    TotalMismatch,             // the header total is not the sum of the file sizes
    FilesWithZeroTotal,        // file records, yet a header total of 0
    PayloadTooLarge,           // more than 2^31-1 bytes: offsets no longer fit
};

const char* ProblemName(Problem p);

struct VerifyResult {
    Problem problem = Problem::None;
    size_t record = 0;       // 1-based index of the record at fault, 0 for the header or the whole
    std::string message;     // one line naming the broken invariant
    uint16_t count = 0;      // the header's fields, when it could be read
    int32_t total = 0;
    int64_t sum = 0;         // sum of the file records' uncompressed sizes seen
    bool ok() const { return problem == Problem::None; }
};

// Walks the payload's records. With inflate set, every data field is inflated and checked
// (verify); without, only the layout is (list). onRecord sees each record whose fields could
// be read, before its data is checked.
VerifyResult ScanPayload(const uint8_t* data, size_t size, bool inflate,
                         const std::function<void(const RecordInfo&)>& onRecord = {});

inline VerifyResult VerifyPayload(const std::string& bytes) {
    return ScanPayload(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
}

}  // namespace payload
