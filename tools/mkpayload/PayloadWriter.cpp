// The payload writer: header, records, zlib streams, and the temporary-file-then-rename write.
#include "PayloadWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace payload {

// Where the payload's bytes go; a field written earlier can be filled in once known.
class PayloadWriter::Sink {
public:
    virtual ~Sink() = default;
    virtual void Put(const void* data, size_t n) = 0;
    virtual uint64_t Length() const = 0;
    // Overwrites bytes already put, so the range has to lie inside what was written; Length()
    // stays the same and the next Put still appends.
    virtual void Patch(uint64_t offset, const std::string& bytes) = 0;
    virtual void Truncate(uint64_t length) = 0;
    // The sinks override the pointer form only, which hides this overload in them; Write and
    // WriteFileRecord reach it through a Sink reference.
    void Put(const std::string& s) { Put(s.data(), s.size()); }
};

class PayloadWriter::MemorySink final : public PayloadWriter::Sink {
public:
    void Put(const void* data, size_t n) override { out.append(static_cast<const char*>(data), n); }
    uint64_t Length() const override { return out.size(); }
    // Replaces as many bytes as it inserts, so nothing after the field moves.
    void Patch(uint64_t offset, const std::string& bytes) override { out.replace(size_t(offset), bytes.size(), bytes); }
    void Truncate(uint64_t length) override {
        // A length at or past the end changes nothing: a cut can shorten a payload but not pad it.
        if (length < out.size()) out.resize(size_t(length));
    }
    std::string out;
};

// Writes to a temporary file in the target's own directory, which keeps the rename within one file
// system. Until Commit succeeds the destructor removes that file, so an exception during writing
// leaves the target as it was.
class PayloadWriter::FileSink final : public PayloadWriter::Sink {
public:
    explicit FileSink(const std::string& path) : path_(path) {
        std::string pattern = path + ".tmp-XXXXXX";
        // mkstemp fills in the X's in place, so it needs a writable, null-terminated copy of the
        // pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) Fail("cannot create a temporary file beside " + path);
        temp_ = name.data();
        // The umask can only be read by setting it, hence the two calls. mkstemp creates the file
        // with mode 0600; fchmod gives it the mode of an ordinary new file, for example 0644 under
        // a umask of 022.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            Fail("cannot open " + temp_);
        }
    }
    ~FileSink() override {
        if (file_) std::fclose(file_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    void Put(const void* data, size_t n) override {
        if (n && std::fwrite(data, 1, n, file_) != n) Fail("cannot write " + temp_);
        length_ += n;
    }
    uint64_t Length() const override { return length_; }
    void Patch(uint64_t offset, const std::string& bytes) override {
        // The second seek returns to the end, without which the next Put would overwrite the bytes
        // after the patched field. length_ stays, as no byte is added.
        if (fseeko(file_, off_t(offset), SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
            fseeko(file_, 0, SEEK_END) != 0)
            Fail("cannot write " + temp_);
    }
    void Truncate(uint64_t length) override {
        if (length >= length_) return;
        // Buffered bytes have to reach the file before it is cut, or a later flush would write
        // them past the new end. The seek puts the trailing bytes right after the cut.
        if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), off_t(length)) != 0 || fseeko(file_, 0, SEEK_END) != 0)
            Fail("cannot truncate " + temp_);
        length_ = length;
    }
    void Commit() {
        // fclose flushes the last buffered bytes, so a full disk may show only here. file_ is
        // cleared before the check because the stream is gone even on failure, and the destructor
        // must not close it again.
        int rc = std::fclose(file_);
        file_ = nullptr;
        if (rc != 0) Fail("cannot write " + temp_);
        if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail("cannot rename " + temp_ + " to " + path_);
        committed_ = true;
    }

private:
    // Reads errno, so call it straight after the failing call, before another one can change the
    // value.
    [[noreturn]] static void Fail(const std::string& what) {
        throw PayloadError(what + ": " + std::strerror(errno));
    }
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    uint64_t length_ = 0;
    bool committed_ = false;
};

namespace {

constexpr size_t kChunk = 256 * 1024;

std::string RecordLabel(size_t index, const std::string& name) {
    return "record " + std::to_string(index) + " (\"" + name + "\")";
}

// Streams content through deflate, handing each piece of output to emit.
template <class Emit>
uint64_t Deflate(ContentSource& content, const StreamOptions& options, const std::string& label, Emit emit) {
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream z{};
    // 15 window bits mean a 32 KiB window with the zlib header and Adler-32 trailer around the
    // deflate data.
    if (deflateInit2(&z, options.level, Z_DEFLATED, 15, options.memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw PayloadError(label + ": cannot start zlib");
    // Frees zlib's state on every way out, including exceptions from the source or from emit.
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    // zlib takes the dictionary only before the first deflate call; it then marks the stream
    // header as needing one.
    if (!options.presetDictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(options.presetDictionary.data()),
                             uInt(options.presetDictionary.size()));
    std::vector<uint8_t> in(kChunk), out(kChunk);
    // The entries keep their sources, so one writer can write several times; each pass has to
    // start at the first byte.
    content.Rewind();
    uint64_t read = 0;
    int flush = Z_NO_FLUSH;
    do {
        size_t n = content.Read(in.data(), in.size());
        read += n;
        // A read of 0 bytes is the end of the content. An empty source goes straight to Z_FINISH
        // and still gives a complete zlib stream.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        int rc;
        // A full output buffer may mean that more is pending, so deflate runs again until it
        // leaves room. If the output ended exactly at the buffer's end, the extra call just yields
        // 0 bytes, which is why only Z_STREAM_ERROR is fatal.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw PayloadError(label + ": zlib failed");
            emit(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        (void)rc;
    } while (flush != Z_FINISH);
    // The record's size field was taken from Size() before any content was read, so a source that
    // gives another count would make the field wrong.
    if (read != content.Size())
        throw PayloadError(label + ": content gave " + std::to_string(read) + " bytes, not " +
                           std::to_string(content.Size()));
    return read;
}

}  // namespace

std::string CompressStream(const std::string& bytes, const StreamOptions& options) {
    auto source = BytesSource(bytes);
    std::string out;
    Deflate(*source, options, "stream", [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); });
    return out;
}

void PayloadWriter::RequireUnchecked(const char* what) const {
    if (checked_) throw PayloadError(std::string(what) + " needs an unchecked writer");
}

void PayloadWriter::AddDirectory(std::string name) {
    Entry e;
    e.kind = Entry::Directory;
    e.type = kDirectoryRecord;
    e.name = std::move(name);
    entries_.push_back(std::move(e));
}

// Faults and dictionaries are refused here, when the record is added; name length and content size
// wait for FirstProblem or Write. The content is not read until then.
void PayloadWriter::AddFile(std::string name, std::unique_ptr<ContentSource> content, FileFaults faults,
                            StreamOptions stream) {
    if (faults.Any()) RequireUnchecked("a damaged file record");
    if (!stream.presetDictionary.empty()) RequireUnchecked("a preset dictionary");
    Entry e;
    e.kind = Entry::File;
    e.type = kFileRecord;
    e.name = std::move(name);
    e.content = std::move(content);
    e.faults = std::move(faults);
    e.stream = std::move(stream);
    entries_.push_back(std::move(e));
}

void PayloadWriter::AddFile(std::string name, std::string bytes, FileFaults faults) {
    AddFile(std::move(name), BytesSource(std::move(bytes)), std::move(faults));
}

void PayloadWriter::AddBareRecord(uint16_t type) {
    if (type == kDirectoryRecord || type == kFileRecord)
        throw PayloadError("a bare record of type " + std::to_string(type) + " would be read with a body");
    Entry e;
    e.kind = Entry::Bare;
    e.type = type;
    entries_.push_back(std::move(e));
}

void PayloadWriter::AddRawBytes(std::string bytes) {
    RequireUnchecked("raw bytes between records");
    Entry e;
    e.kind = Entry::Raw;
    // The bytes travel in the name field, so Write exempts this kind from the name length limit.
    e.name = std::move(bytes);
    entries_.push_back(std::move(e));
}

void PayloadWriter::SetCount(uint32_t count) {
    RequireUnchecked("a record count that disagrees with the records");
    count_ = count;
}

void PayloadWriter::SetTotal(int64_t total) {
    RequireUnchecked("a header total that disagrees with the records");
    total_ = total;
}

void PayloadWriter::TruncateTo(uint64_t length) {
    RequireUnchecked("a truncated payload");
    // Applied after all records are written; a second call replaces the first length, whereas
    // AppendTrailing accumulates.
    truncate_ = length;
}

void PayloadWriter::AppendTrailing(std::string bytes) {
    RequireUnchecked("bytes after the last record");
    trailing_ += bytes;
}

size_t PayloadWriter::RecordCount() const {
    size_t n = 0;
    for (auto& e : entries_) n += e.kind != Entry::Raw;
    return n;
}

// Adds up the true content sizes. A sizeField fault does not change the result, so a caller who
// wants the header to agree with the faulty field has to call SetTotal.
int64_t PayloadWriter::TotalSize() const {
    int64_t total = 0;
    for (auto& e : entries_)
        if (e.kind == Entry::File) total += int64_t(e.content->Size());
    return total;
}

// Reports record problems in record order, then the record count, then the total. It needs only
// names and sizes and compresses nothing.
std::string PayloadWriter::FirstProblem() const {
    size_t index = 0;
    bool anyFile = false;
    for (auto& e : entries_) {
        if (e.kind == Entry::Raw) continue;
        ++index;
        if (e.kind == Entry::Bare) continue;
        if (e.name.size() > kMaxNameLength)
            return "record " + std::to_string(index) + ": name of " + std::to_string(e.name.size()) +
                   " bytes is longer than 255";
        if (e.kind == Entry::File) {
            anyFile = true;
            // The unsigned comparison catches sizes of 2^63 and more, which turn negative as
            // int64_t and would pass the first one.
            if (int64_t(e.content->Size()) > kMaxSize || e.content->Size() > uint64_t(kMaxSize))
                return RecordLabel(index, e.name) + ": size " + std::to_string(e.content->Size()) +
                       " is more than 2147483647";
        }
    }
    if (index > kMaxRecords)
        return std::to_string(index) + " records: a payload holds at most 65535";
    // Count and single sizes are within their limits by now, so this sum cannot overflow 64 bits.
    int64_t total = TotalSize();
    if (total > kMaxSize) return "total size " + std::to_string(total) + " is more than 2147483647";
    // A total of 0 is fine when there are no file records, as in a payload of the header alone.
    if (anyFile && total == 0) return "file records with a total size of 0 (every file is empty)";
    return "";
}

void PayloadWriter::WriteFileRecord(Sink& sink, const Entry& e, size_t index) const {
    std::string head;
    le::Put16(head, e.type);
    head.push_back(char(e.name.size()));
    head += e.name;
    uint64_t size = e.content->Size();
    le::Put32(head, uint64_t(e.faults.sizeField.value_or(int64_t(size))));
    // Has to be computed before the placeholder is added and before head is put. For a record at
    // offset 32 named "readme.txt", head holds 2 + 1 + 10 + 4 = 17 bytes here, so the field is at
    // 49 and the data begins at 53.
    uint64_t compressedField = sink.Length() + head.size();
    le::Put32(head, 0);  // filled in below
    sink.Put(head);
    std::string label = RecordLabel(index, e.name);
    // The source (a file, for a manifest's records) is open only while its record is written.
    struct CloseSource {
        ContentSource& content;
        ~CloseSource() { content.Close(); }
    } closeSource{*e.content};

    uint64_t written = 0;
    const FileFaults& f = e.faults;
    // A damaged stream is built whole in memory so that it can be altered; an undamaged one goes
    // to the sink piece by piece, whatever its size.
    if (f.Any()) {
        std::string data;
        // Verbatim data replaces the stream entirely: the content is not read, and xorBytes,
        // dropTail and extraTail have no effect.
        if (f.data) {
            data = *f.data;
        } else {
            Deflate(*e.content, e.stream, label, [&](const uint8_t* p, size_t n) { data.append(reinterpret_cast<const char*>(p), n); });
            for (auto [offset, mask] : f.xorBytes) {
                // In a stream of 500 bytes, -1 becomes 499 and -500 becomes 0; -501 and 500 are
                // refused.
                int64_t at = offset < 0 ? int64_t(data.size()) + offset : offset;
                if (at < 0 || at >= int64_t(data.size())) throw PayloadError(label + ": fault offset outside the stream");
                data[size_t(at)] = char(uint8_t(data[size_t(at)]) ^ mask);
            }
            // The cut follows the XORs, so their offsets count in the full stream. Dropping more
            // than there is leaves an empty stream.
            data.resize(data.size() - std::min(f.dropTail, data.size()));
            data += f.extraTail;
        }
        sink.Put(data);
        // Counts the data after damage, so the compressed size field matches the data field unless
        // compressedSizeField overrides it.
        written = data.size();
    } else {
        Deflate(*e.content, e.stream, label, [&](const uint8_t* p, size_t n) {
            sink.Put(p, n);
            written += n;
        });
    }
    if (checked_ && written > uint64_t(kMaxSize))
        throw PayloadError(label + ": compressed size " + std::to_string(written) + " is more than 2147483647");
    std::string field;
    le::Put32(field, uint64_t(f.compressedSizeField.value_or(int64_t(written))));
    sink.Patch(compressedField, field);
}

void PayloadWriter::Write(Sink& sink) const {
    if (checked_) {
        std::string problem = FirstProblem();
        if (!problem.empty()) throw PayloadError(problem);
    }
    std::string header;
    // The field has 16 bits, so an unchecked count of 65536 is written as 0.
    le::Put16(header, count_.value_or(uint32_t(RecordCount())) & 0xFFFF);
    le::Put32(header, uint64_t(total_.value_or(TotalSize())));
    sink.Put(header);
    size_t index = 0;
    for (auto& e : entries_) {
        if (e.kind != Entry::Raw) ++index;
        // Holds for unchecked writers too: the length is a single byte, and a longer name would be
        // written with a wrong length.
        if (e.kind != Entry::Raw && e.kind != Entry::Bare && e.name.size() > kMaxNameLength)
            throw PayloadError("record " + std::to_string(index) + ": a name of " + std::to_string(e.name.size()) +
                               " bytes cannot be written (at most 255)");
        switch (e.kind) {
            case Entry::Raw: sink.Put(e.name); break;
            case Entry::Bare: {
                std::string t;
                le::Put16(t, e.type);
                sink.Put(t);
                break;
            }
            case Entry::Directory: {
                std::string r;
                le::Put16(r, e.type);
                r.push_back(char(e.name.size()));
                r += e.name;
                sink.Put(r);
                break;
            }
            case Entry::File: WriteFileRecord(sink, e, index); break;
        }
        if (checked_ && sink.Length() > uint64_t(kMaxSize))
            throw PayloadError("the payload grows past 2147483647 bytes at record " + std::to_string(index));
    }
    // The cut comes after the last Patch, which needs its field still in place, and before the
    // trailing bytes, which therefore survive it.
    if (truncate_) sink.Truncate(*truncate_);
    sink.Put(trailing_);
}

void PayloadWriter::WriteFile(const std::string& path) const {
    // Write checks again for WriteToMemory's sake; checking here first means a refused payload
    // creates no temporary file.
    if (checked_) {
        std::string problem = FirstProblem();
        if (!problem.empty()) throw PayloadError(problem);
    }
    FileSink sink(path);
    Write(sink);
    sink.Commit();
}

std::string PayloadWriter::WriteToMemory() const {
    MemorySink sink;
    Write(sink);
    // A member of a local is not moved implicitly on return; without the move the whole payload
    // would be copied.
    return std::move(sink.out);
}

}  // namespace payload
