// Reading a program's resource directory and writing a program with a new section.
#include "ProgramFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel32/resources_elf.h"

namespace restool {
namespace {

// Opens a program or resource file, finds its resource section and parses the entries, then writes
// a new file from an old one. The constructor settles the kind of file and its layout, and both
// writers rely on these: a segment is rewritten through the resource library, while an appended
// section is dropped and written again behind the program part. Entries travel as ranges of files
// rather than bytes, so the source files must stay unchanged until writing ends. Output goes
// through TempFile, and a failure before its rename leaves the target as it was.
std::string Errno() { return std::strerror(errno); }

// Copies a range of one file into fd at its current position, in chunks.
void CopyInto(int fd, const std::string& from, uint64_t offset, uint64_t size) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw ToolError(from + ": " + Errno());
    // Memory stays at 1 MiB whatever the range: 2.5 MiB is copied as 1, 1 and 0.5 MiB. A size of
    // zero copies nothing.
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        size_t n = size_t(std::min<uint64_t>(size, buffer.size()));
        if (!w32::res::ReadAt(in, buffer.data(), n, offset)) {
            ::close(in);
            throw ToolError(from + ": read error");
        }
        if (!w32::res::WriteAll(fd, buffer.data(), n)) {
            // The text is taken before close(), which may change errno.
            std::string e = Errno();
            ::close(in);
            throw ToolError("write error: " + e);
        }
        offset += n;
        size -= n;
    }
    ::close(in);
}

// A new file beside `out`, renamed over it by Commit(); removed if never committed.
class TempFile {
public:
    explicit TempFile(const std::string& out) : out_(out), path_(out + ".XXXXXX") {
        // mkstemp() replaces the X's in path_ itself, so path_ then holds the real name for
        // unlink() and rename(). Staying in the folder of `out` keeps the rename within one
        // directory.
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) throw ToolError(out + ": " + Errno());
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(path_.c_str());
    }
    int Fd() const { return fd_; }
    void Commit(unsigned mode) {
        // mkstemp() creates a private file, so the wanted mode is set here. fsync() comes before
        // the rename so that the final name is not given to data still waiting to be written.
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) throw ToolError(out_ + ": " + Errno());
        int rc = ::close(fd_);
        // Cleared even if close() failed, so the destructor does not close the same number again.
        fd_ = -1;
        if (rc != 0 || ::rename(path_.c_str(), out_.c_str()) != 0) throw ToolError(out_ + ": " + Errno());
        committed_ = true;
    }

private:
    std::string out_, path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

ProgramFile::ProgramFile(const std::string& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ToolError(path + ": " + Errno());
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ToolError(path + ": not a regular file");
    }
    // Drops the file type bits and keeps the permissions: 0100755 becomes 0755.
    mode_ = st.st_mode & 07777;
    uint64_t fileSize = uint64_t(st.st_size);
    w32::res::ElfSegment segment;
    w32::res::ElfState elf = w32::res::FindResourceSegment(fd, fileSize, segment);
    if (elf == w32::res::ElfState::Unusable) {
        ::close(fd);
        throw ToolError(path + ": the program's resource segment cannot be rewritten (it is not the last loaded one)");
    }
    kind_ = elf == w32::res::ElfState::Found ? Kind::Segment : elf == w32::res::ElfState::NoSegment ? Kind::PlainProgram
                                                                                                  : Kind::Appended;
    w32::res::TrailerState state = w32::res::TrailerState::None;
    if (kind_ == Kind::Segment) {
        segment_ = segment;
        layout_ = {segment.offset, segment.offset, segment.size};
        state = w32::res::TrailerState::Valid;
    } else if (kind_ == Kind::Appended) {
        // A resource file, or any other file with a section appended behind a trailer.
        uint8_t trailer[w32::res::kTrailerSize] = {};
        if (fileSize >= sizeof trailer) {
            if (!w32::res::ReadAt(fd, trailer, sizeof trailer, fileSize - sizeof trailer)) {
                ::close(fd);
                throw ToolError(path + ": read error");
            }
            state = w32::res::ParseTrailer(trailer, fileSize, layout_);
        }
    }
    // Reached by a plain program and by a file without a trailer. The whole file counts as program
    // part and there are no entries, so a new section would go at its end.
    if (state == w32::res::TrailerState::None) {
        layout_ = {fileSize, fileSize, 0};
        ::close(fd);
        return;
    }
    bool ok = false;
    if (state == w32::res::TrailerState::Valid) {
        uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
        // mmap() needs an offset on a page boundary. With 4096-byte pages and a section at 10000,
        // the map starts at 8192 and the section lies 1808 bytes into it.
        uint64_t start = layout_.sectionOffset / page * page;
        size_t length = size_t(layout_.sectionOffset - start + layout_.sectionSize);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, off_t(start));
        if (map != MAP_FAILED) {
            const uint8_t* section = static_cast<const uint8_t*>(map) + (layout_.sectionOffset - start);
            // The map covers the whole segment, but parsing uses the size the section declares;
            // segment_ keeps the full size for rewriting.
            if (kind_ == Kind::Segment) layout_.sectionSize = w32::res::DeclaredSectionSize(section, segment.size);
            ok = w32::res::ParseSection(section, layout_.sectionSize, entries_);
            ::munmap(map, length);
        }
    }
    ::close(fd);
    // A trailer state other than None or Valid also ends here, as does a failed map.
    if (!ok) throw ToolError(path + ": the resource section is damaged");
}

ProgramFile::~ProgramFile() = default;

int ProgramFile::Find(const w32::res::ResKey& type, const w32::res::ResKey& name) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].type == type && entries_[i].name == name) return int(i);
    return -1;
}

w32::res::Source ProgramFile::AsSource(const w32::res::Entry& e) const {
    // dataOffset counts from the section's start, so the section's place in the file is added.
    return w32::res::Source::FileRange(e.type, e.name, path_, layout_.sectionOffset + e.dataOffset, e.dataSize,
                                       e.language);
}

void WriteProgram(const ProgramFile& program, std::vector<w32::res::Source> sources, const std::string& out) {
    if (program.IsPlainProgram())
        throw ToolError(program.Path() + ": the program has no resource segment (it was linked without one)");
    TempFile temp(out);
    if (program.IsSegment()) {
        int in = ::open(program.Path().c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw ToolError(program.Path() + ": " + Errno());
        struct stat st;
        std::string error = ::fstat(in, &st) == 0 ? w32::res::RewriteResourceSegment(in, uint64_t(st.st_size),
                                                                                     program.Segment(), temp.Fd(),
                                                                                     std::move(sources))
                                                  : Errno();
        ::close(in);
        if (!error.empty()) throw ToolError(error);
    } else {
        // Stops at the program part, leaving the old section behind.
        CopyInto(temp.Fd(), program.Path(), 0, program.ProgramSize());
        // With no resources left, the output is the bare program part.
        if (!sources.empty()) {
            std::string error = w32::res::WriteSection(temp.Fd(), program.ProgramSize(), std::move(sources));
            if (!error.empty()) throw ToolError(error);
        }
    }
    temp.Commit(program.Mode());
}

void WriteRange(const std::string& from, uint64_t offset, uint64_t size, const std::string& out) {
    TempFile temp(out);
    CopyInto(temp.Fd(), from, offset, size);
    // umask() can only be read by setting it, so the old value is put back at once. A mask of 022
    // gives mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    temp.Commit(0666 & ~mask);
}

}  // namespace restool
