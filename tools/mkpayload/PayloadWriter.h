// PayloadWriter: builds installation data payloads, record by record, into a file or into
// memory. A checked writer (the default) refuses any payload that breaks the format's
// invariants; an unchecked one also takes deliberate faults, so that tests can make the
// damaged, truncated and inconsistent payloads that a reader has to survive.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ContentSource.h"
#include "PayloadFormat.h"

namespace payload {

// How a file's zlib stream is made. The defaults give the format's level-9 stream (78 DA).
struct StreamOptions {
    int level = 9;
    int memLevel = 8;
    std::string presetDictionary;  // non-empty: a stream with a preset dictionary (not valid)
};

// Deliberate damage to one file record; only an unchecked writer takes it.
struct FileFaults {
    std::optional<int64_t> sizeField;            // written instead of the true uncompressed size
    std::optional<int64_t> compressedSizeField;  // written instead of the true data length
    std::optional<std::string> data;             // the data field verbatim, nothing compressed
    // Bytes of the compressed stream XORed with a mask; a negative offset counts from the end
    // (-1 is the last byte of the Adler-32 trailer).
    std::vector<std::pair<int64_t, uint8_t>> xorBytes;
    size_t dropTail = 0;    // bytes cut off the end of the stream
    std::string extraTail;  // bytes added after the stream, inside the data field

    bool Any() const {
        return sizeField || compressedSizeField || data || !xorBytes.empty() || dropTail || !extraTail.empty();
    }
};

class PayloadWriter {
public:
    explicit PayloadWriter(bool checked = true) : checked_(checked) {}

    void AddDirectory(std::string name);
    void AddFile(std::string name, std::unique_ptr<ContentSource> content, FileFaults faults = {},
                 StreamOptions stream = {});
    void AddFile(std::string name, std::string bytes, FileFaults faults = {});
    // A record of any other type: its two type bytes alone.
    void AddBareRecord(uint16_t type);

    // Unchecked writers only: bytes between records that belong to no record, header fields
    // that disagree with the records, and a payload cut short or followed by garbage.
    void AddRawBytes(std::string bytes);
    void SetCount(uint32_t count);
    void SetTotal(int64_t total);
    void TruncateTo(uint64_t length);
    void AppendTrailing(std::string bytes);

    bool Checked() const { return checked_; }
    size_t RecordCount() const;   // records added (raw bytes do not count)
    int64_t TotalSize() const;    // sum of the file records' uncompressed sizes

    // The first invariant that the records as added break, or "" when there is none. Limits
    // that only the compression reveals (a stream longer than 2^31-1, a payload that large)
    // are found while writing.
    std::string FirstProblem() const;

    // Writes the payload under a temporary name beside path and renames it into place, so a
    // failed build never leaves a half-written file. PayloadError on any failure; a checked
    // writer raises it for FirstProblem() before writing anything.
    void WriteFile(const std::string& path) const;
    std::string WriteToMemory() const;

private:
    class Sink;
    class FileSink;
    class MemorySink;
    struct Entry {
        enum Kind { Directory, File, Bare, Raw } kind = Directory;
        uint16_t type = 0;
        std::string name;  // the name, or the raw bytes
        std::shared_ptr<ContentSource> content;
        FileFaults faults;
        StreamOptions stream;
    };

    void RequireUnchecked(const char* what) const;
    void Write(Sink& sink) const;
    void WriteFileRecord(Sink& sink, const Entry& e, size_t index) const;

    bool checked_;
    std::vector<Entry> entries_;
    std::optional<uint32_t> count_;
    std::optional<int64_t> total_;
    std::optional<uint64_t> truncate_;
    std::string trailing_;
};

// Compresses bytes into one zlib stream as the writer does (level 9 unless told otherwise).
std::string CompressStream(const std::string& bytes, const StreamOptions& options = {});

}  // namespace payload
