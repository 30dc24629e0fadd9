// The shell link object inside the platform: how COM creates it, and the helpers it uses to
// describe its target and to write its file.
#pragma once
#include <string>

#include "shelllink_format.h"
#include "w32/objbase.h"

namespace w32 {

// Makes a new shell link object and returns the interface asked for (COM's class factory).
HRESULT CreateShellLinkObject(REFIID riid, void** ppv);

// The full Windows path of a target as the shell records it: relative paths are taken from the
// current directory, both separators become backslashes, "." and ".." are folded away.
std::string QualifyTargetPath(const std::string& ansiPath);

// The attributes, times and size of the target, and its volume.
LinkTargetFacts DescribeTarget(const std::string& ansiFullPath);
LinkVolume DescribeVolume(const std::string& ansiFullPath);

// Writes the bytes under a temporary name in the link's folder and renames them into place,
// replacing an older link. On failure nothing is left behind. Returns an HRESULT.
HRESULT WriteLinkFile(const std::string& ansiPath, const std::string& bytes);

}  // namespace w32
