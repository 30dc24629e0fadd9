// The Shell Link binary file format (.lnk): turns what a shell link object holds into the bytes
// of a link file, as the published format lays them out.
#pragma once
#include <string>

#include "w32/windef.h"

namespace w32 {

// What a link file records about its target when the target exists.
struct LinkTargetFacts {
    bool exists = false;
    DWORD attributes = 0;
    FILETIME creationTime{};
    FILETIME accessTime{};
    FILETIME writeTime{};
    DWORD size = 0;  // low 32 bits of the size, as the header keeps it
};

// The volume that holds the target.
struct LinkVolume {
    DWORD driveType = 3;  // DRIVE_FIXED
    DWORD serialNumber = 0;
    std::string label;    // ANSI
};

struct ShellLinkContent {
    std::string targetAnsi;       // the target's full Windows path in the ANSI code page; empty: no target
    std::u16string targetWide;    // the same path in UTF-16; written beside the ANSI form when not empty
    std::u16string description;   // empty: no name string
    LinkTargetFacts target;
    LinkVolume volume;
};

// Flags of the link header.
constexpr DWORD kHasLinkTargetIDList = 0x00000001;
constexpr DWORD kHasLinkInfo = 0x00000002;
constexpr DWORD kHasName = 0x00000004;
constexpr DWORD kIsUnicode = 0x00000080;

constexpr size_t kLinkHeaderSize = 0x4C;
constexpr size_t kMaxDescriptionChars = 1023;  // INFOTIPSIZE less the terminator

// The whole file: header, link info (volume and local base path), the name string and the
// terminal block of the extra data.
std::string EncodeShellLink(const ShellLinkContent& content);

}  // namespace w32
