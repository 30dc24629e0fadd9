// The buffer and file content sources.
#include "ContentSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PayloadFormat.h"

namespace payload {
namespace {

// Serves record content from memory or from a file on disk through one chunked reading interface.
// Both classes keep a position that Read advances and Rewind resets. The file variant measures its
// size once, in the constructor, and closes the file again until reading starts. It then holds the
// running byte count against that size, so a file that grows or shrinks in between ends in a
// PayloadError. ReadAll allocates from Size, rewinds and loops over Read.
class Bytes final : public ContentSource {
public:
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    void Rewind() override { pos_ = 0; }
    size_t Read(uint8_t* buffer, size_t n) override {
        size_t k = std::min(n, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, k);
        pos_ += k;
        return k;
    }

private:
    std::string bytes_;
    size_t pos_ = 0;
};

class File final : public ContentSource {
public:
    explicit File(std::string path) : path_(std::move(path)) {
        Open();
        if (std::fseek(file_, 0, SEEK_END) != 0) Fail("cannot seek in");
        long long size = ftello(file_);
        if (size < 0) Fail("cannot size");
        size_ = uint64_t(size);
        Close();
    }
    ~File() override { Close(); }
    uint64_t Size() const override { return size_; }
    void Rewind() override {
        if (file_) std::rewind(file_);
        else Open();
        delivered_ = 0;
        ended_ = false;
    }
    // A result of 0 is taken as the end of the file, so n must be above 0.
    size_t Read(uint8_t* buffer, size_t n) override {
        if (!file_) {
            if (ended_) return 0;
            Open();  // closed part way: go on where reading stopped
            if (fseeko(file_, off_t(delivered_), SEEK_SET) != 0) Fail("cannot seek in");
        }
        size_t k = std::fread(buffer, 1, n, file_);
        if (k < n && std::ferror(file_)) Fail("cannot read");
        delivered_ += k;
        // Growth shows once the count passes size_, shrinkage only when the end comes early: with
        // size_ 10, a count of 11 throws, and so does an end at 8.
        if (delivered_ > size_ || (k == 0 && delivered_ != size_))
            throw PayloadError(path_ + ": file changed size while it was read");
        if (k == 0) {
            Close();
            ended_ = true;
        }
        return k;
    }
    void Close() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

private:
    void Open() {
        file_ = std::fopen(path_.c_str(), "rb");
        if (!file_) Fail("cannot open");
    }
    [[noreturn]] void Fail(const char* what) {
        // Saved first because the fclose in Close may change errno. Close is called here because a
        // throw from the constructor skips the destructor.
        int error = errno;
        Close();
        throw PayloadError(std::string(what) + " " + path_ + ": " + std::strerror(error));
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t delivered_ = 0;
    bool ended_ = false;  // the end was read: nothing more until a Rewind
};

}  // namespace

std::unique_ptr<ContentSource> BytesSource(std::string bytes) { return std::make_unique<Bytes>(std::move(bytes)); }

std::unique_ptr<ContentSource> FileSource(const std::string& path) { return std::make_unique<File>(path); }

std::string ReadAll(ContentSource& source) {
    std::string out;
    out.resize(size_t(source.Size()));
    source.Rewind();
    size_t got = 0;
    while (got < out.size()) {
        size_t k = source.Read(reinterpret_cast<uint8_t*>(out.data()) + got, out.size() - got);
        // A source that ends before Size() leaves got short, and the resize below trims the unused
        // tail.
        if (k == 0) break;
        got += k;
    }
    out.resize(got);
    return out;
}

}  // namespace payload
