// The resource section inside a Linux program: a loadable, read-only segment of its own.
//
// Programs are linked with a section `.lvresources` placed after everything else the program
// loads (platform/resources.ld), so it becomes the program's last PT_LOAD segment: the section
// (resources_format.h, "LVRSRC01" first) is mapped with the program, and `strip` keeps it, as it
// keeps everything a program needs at run time. The resource tool rewrites that segment in place:
// the bytes in front of it stay as they are, the sections behind it (symbols, debugging data, the
// section header table) move by whole pages, and the segment's program and section headers get
// the new size. Nothing else in the program points into or past the segment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel32/resources_format.h"

namespace w32::res {

struct ElfSegment {
    uint64_t offset = 0;  // file offset of the segment, where the section starts
    uint64_t size = 0;    // bytes of the segment in the file
    int programHeader = -1;
    int sectionHeader = -1;  // -1 when the file has no section headers
};

enum class ElfState {
    NotElf,      // not a 64-bit little-endian ELF file
    NoSegment,   // a program linked without the resource segment
    Found,
    Unusable,    // a resource segment that is not the program's last, or headers that do not fit the file
};

ElfState FindResourceSegment(int fd, uint64_t fileSize, ElfSegment& segment);

// The size that the section at the start of `bytes` declares, when its header is whole and the
// section fits in `available` bytes; 0 otherwise.
uint64_t DeclaredSectionSize(const uint8_t* bytes, uint64_t available);

// Writes into outFd (new, empty) the program read from inFd with its resource segment holding a
// new section made of `sources`. Returns an error text, empty on success.
std::string RewriteResourceSegment(int inFd, uint64_t fileSize, const ElfSegment& segment, int outFd,
                                   std::vector<Source> sources);

}  // namespace w32::res
