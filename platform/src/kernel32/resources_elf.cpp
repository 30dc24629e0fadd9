// Finding and rewriting the resource segment of a Linux program (see resources_elf.h).
#include "kernel32/resources_elf.h"

#include <elf.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "rtl/little_endian.h"

namespace w32::res {
namespace {

// Locates the resource section inside a 64-bit ELF program and writes a copy of that program with
// a new section in its place. FindResourceSegment recognises the segment by its magic and
// describes it in an ElfSegment, which is meant for use when the result is Found.
// RewriteResourceSegment takes that description, writes the new file from front to back, then
// patches the headers over the copied ones. Both read the ELF header themselves before ReadHeaders
// loads the tables it points to.
constexpr uint64_t kPage = 4096;

uint64_t AlignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

struct Headers {
    Elf64_Ehdr elf{};
    std::vector<Elf64_Phdr> programs;
    std::vector<Elf64_Shdr> sections;
};

bool IsElf64Le(const Elf64_Ehdr& h) {
    return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
           h.e_ident[EI_DATA] == ELFDATA2LSB;
}

// Reads the ELF header and both header tables; false when they do not fit the file.
bool ReadHeaders(int fd, uint64_t fileSize, Headers& h) {
    // The caller has already filled h.elf; its fields only tell where the tables lie. With another
    // entry size, the raw read into Elf64_Phdr would misplace the entries after the first.
    if (h.elf.e_phentsize != sizeof(Elf64_Phdr) || h.elf.e_phnum == 0) return false;
    // The table is compared with the room left after e_phoff, so a huge offset cannot wrap a sum.
    if (h.elf.e_phoff > fileSize || uint64_t(h.elf.e_phnum) * sizeof(Elf64_Phdr) > fileSize - h.elf.e_phoff)
        return false;
    h.programs.resize(h.elf.e_phnum);
    if (!ReadAt(fd, h.programs.data(), h.programs.size() * sizeof(Elf64_Phdr), h.elf.e_phoff)) return false;
    if (h.elf.e_shnum != 0) {
        if (h.elf.e_shentsize != sizeof(Elf64_Shdr) || h.elf.e_shoff > fileSize ||
            uint64_t(h.elf.e_shnum) * sizeof(Elf64_Shdr) > fileSize - h.elf.e_shoff)
            return false;
        h.sections.resize(h.elf.e_shnum);
        if (!ReadAt(fd, h.sections.data(), h.sections.size() * sizeof(Elf64_Shdr), h.elf.e_shoff)) return false;
    }
    return true;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads at an explicit offset but writes at the current position of `out`, so successive calls
// append.
std::string CopyFileRange(int in, int out, uint64_t offset, uint64_t size) {
    std::vector<char> buffer(1 << 20);
    while (size > 0) {
        size_t n = size_t(std::min<uint64_t>(size, buffer.size()));
        if (!ReadAt(in, buffer.data(), n, offset)) return "read error";
        if (!WriteAll(out, buffer.data(), n)) return Errno("write error");
        offset += n;
        size -= n;
    }
    return {};
}

// pwrite leaves the file position alone, so headers can be patched after the body was appended. A
// short write continues where it stopped.
bool WriteAt(int fd, const void* data, size_t n, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off_t(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
        offset += uint64_t(w);
    }
    return true;
}

}  // namespace

uint64_t DeclaredSectionSize(const uint8_t* bytes, uint64_t available) {
    if (available < kSectionHeaderSize || std::memcmp(bytes, kSectionMagic, 8) != 0) return 0;
    // The u64 size stands at byte 24, behind the 8-byte magic and four u32 fields.
    uint64_t size = le::Get64(bytes + 24);
    return size >= kSectionHeaderSize && size <= available ? size : 0;
}

ElfState FindResourceSegment(int fd, uint64_t fileSize, ElfSegment& segment) {
    Headers h;
    if (fileSize < sizeof h.elf || !ReadAt(fd, &h.elf, sizeof h.elf, 0) || !IsElf64Le(h.elf)) return ElfState::NotElf;
    if (!ReadHeaders(fd, fileSize, h)) return ElfState::Unusable;

    int found = -1, last = -1;
    for (size_t i = 0; i < h.programs.size(); ++i) {
        const Elf64_Phdr& p = h.programs[i];
        if (p.p_type != PT_LOAD) continue;
        // "Last" means the highest address, whatever the order of the table.
        if (last < 0 || p.p_vaddr > h.programs[size_t(last)].p_vaddr) last = int(i);
        char magic[8];
        if (p.p_filesz >= kSectionHeaderSize && p.p_offset <= fileSize - sizeof magic &&
            ReadAt(fd, magic, sizeof magic, p.p_offset) && std::memcmp(magic, kSectionMagic, 8) == 0)
            found = int(i);
    }
    if (found < 0) return ElfState::NoSegment;
    const Elf64_Phdr& p = h.programs[size_t(found)];
    // The rewrite gives p_filesz and p_memsz the same new size, so they must be equal beforehand.
    // A segment below another one could grow into its addresses.
    if (found != last || p.p_offset > fileSize || p.p_filesz > fileSize - p.p_offset || p.p_filesz != p.p_memsz)
        return ElfState::Unusable;
    // Nothing that is loaded may lie behind the segment in the file: the rewrite moves what is there.
    for (const Elf64_Phdr& q : h.programs)
        if (q.p_type == PT_LOAD && &q != &p && q.p_offset + q.p_filesz > p.p_offset) return ElfState::Unusable;
    segment = ElfSegment{p.p_offset, p.p_filesz, found, -1};
    for (size_t i = 0; i < h.sections.size(); ++i) {
        const Elf64_Shdr& s = h.sections[i];
        // SHT_NOBITS sections take no space in the file, so their offsets say nothing about what
        // must move.
        if (s.sh_type == SHT_NOBITS) continue;
        // The size test passes over an empty section that merely shares the segment's offset.
        if (s.sh_offset == p.p_offset && (s.sh_flags & SHF_ALLOC) && s.sh_size > 0) {
            segment.sectionHeader = int(i);
        } else if ((s.sh_flags & SHF_ALLOC) && s.sh_offset > p.p_offset) {
            return ElfState::Unusable;
        }
    }
    return ElfState::Found;
}

// `segment` must describe this same input file, and outFd must stand at offset 0: the body is
// appended, while the headers go to absolute offsets.
std::string RewriteResourceSegment(int inFd, uint64_t fileSize, const ElfSegment& segment, int outFd,
                                   std::vector<Source> sources) {
    Headers h;
    if (!ReadAt(inFd, &h.elf, sizeof h.elf, 0) || !ReadHeaders(inFd, fileSize, h)) return "read error";

    // The program in front of the segment, the new section, then what followed the segment, moved
    // so that its offsets keep their place within a page (every alignment up to a page holds).
    std::string error = CopyFileRange(inFd, outFd, 0, segment.offset);
    if (!error.empty()) return error;
    uint64_t sectionSize = 0;
    error = WriteSectionBody(outFd, std::move(sources), &sectionSize);
    if (!error.empty()) return error;
    uint64_t tailStart = segment.offset + segment.size;
    // Example: a segment at 0x3000 of 0x250 bytes has its tail at 0x3250. A new section of 0x1400
    // bytes ends at 0x4400, which rounds up to 0x5000; adding 0x250 puts the tail at 0x5250, and
    // the gap takes 0xE50 zeros.
    uint64_t newTailStart = AlignUp(segment.offset + sectionSize, kPage) + tailStart % kPage;
    if (newTailStart < segment.offset + sectionSize) newTailStart += kPage;
    std::vector<char> gap(size_t(newTailStart - segment.offset - sectionSize), 0);
    if (!WriteAll(outFd, gap.data(), gap.size())) return Errno("write error");
    error = CopyFileRange(inFd, outFd, tailStart, fileSize - tailStart);
    if (!error.empty()) return error;

    // Offsets in front of the tail stay; those in it shift by one fixed distance, in the example
    // 0x3300 to 0x5300.
    auto moved = [&](uint64_t offset) { return offset >= tailStart ? offset - tailStart + newTailStart : offset; };
    for (size_t i = 0; i < h.programs.size(); ++i) {
        Elf64_Phdr& p = h.programs[i];
        if (int(i) == segment.programHeader) {
            p.p_filesz = p.p_memsz = sectionSize;
        } else if (p.p_type != PT_LOAD && p.p_offset >= tailStart && p.p_filesz > 0) {
            p.p_offset = moved(p.p_offset);
        }
    }
    for (size_t i = 0; i < h.sections.size(); ++i) {
        Elf64_Shdr& s = h.sections[i];
        if (int(i) == segment.sectionHeader)
            s.sh_size = sectionSize;
        else if (s.sh_type != SHT_NOBITS && s.sh_offset >= tailStart)
            s.sh_offset = moved(s.sh_offset);
    }
    uint64_t phoff = moved(h.elf.e_phoff);
    h.elf.e_shoff = h.sections.empty() ? h.elf.e_shoff : moved(h.elf.e_shoff);
    // The copied ranges brought the old headers along, so these writes must follow the copying.
    if (!WriteAt(outFd, &h.elf, sizeof h.elf, 0) ||
        !WriteAt(outFd, h.programs.data(), h.programs.size() * sizeof(Elf64_Phdr), phoff) ||
        (!h.sections.empty() &&
         !WriteAt(outFd, h.sections.data(), h.sections.size() * sizeof(Elf64_Shdr), h.elf.e_shoff)))
        return Errno("write error");
    if (::lseek(outFd, 0, SEEK_END) < 0) return Errno("write error");
    return {};
}

}  // namespace w32::res
