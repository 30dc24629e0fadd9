// Where a file record's bytes come from: a buffer, a file on disk or a generator. Sources are
// read in chunks so that a payload of a gigabyte never has to sit in memory whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace payload {

class ContentSource {
public:
    virtual ~ContentSource() = default;
    // The exact number of bytes that Read delivers between two Rewinds.
    virtual uint64_t Size() const = 0;
    // Starts again from the first byte; the writer rewinds before every pass.
    virtual void Rewind() = 0;
    // Copies up to n bytes into buffer; returns how many, 0 at the end.
    virtual size_t Read(uint8_t* buffer, size_t n) = 0;
    // Lets go of what reading holds (an open file) until the next Rewind; the writer calls it
    // once a record is written, so that a manifest of any length builds within the open-file limit.
    virtual void Close() {}
};

std::unique_ptr<ContentSource> BytesSource(std::string bytes);
// The file's size is taken when the source is made; PayloadError when it cannot be opened. The
// file is open only from a Rewind until its end is read or the source is closed.
std::unique_ptr<ContentSource> FileSource(const std::string& path);
// Reads a whole source into memory (for small ones).
std::string ReadAll(ContentSource& source);

}  // namespace payload
