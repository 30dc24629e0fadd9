// Modules of the process: the program itself and files loaded as data, each with the resource
// directory of its section (the program's loaded resource segment, or a file's read-only
// mapping; never copied).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel32/resources_format.h"
#include "w32/windef.h"

namespace w32 {

struct LoadedResource {
    res::ResKey type;
    res::ResKey name;
    uint16_t language = 0;
    const uint8_t* data = nullptr;  // inside the module's mapping
    uint32_t size = 0;
};

struct Module {
    std::string hostPath;   // the file on the host (UTF-8)
    std::string givenName;  // the name it was loaded by (ANSI); empty for the program itself
    void* mapping = nullptr;     // the pages that hold the section
    size_t mappingLength = 0;
    bool ownsMapping = false;    // mapped by us (a data module), not loaded with the program
    std::vector<LoadedResource> resources;

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    // Maps the resource section of the open file fd. A missing, truncated or damaged section
    // leaves the module without resources; it never fails.
    void MapResources(int fd);
    // Takes the resources of a section already in memory; false when it is damaged.
    bool UseSection(const uint8_t* section, uint64_t sectionSize);
    // The directory entry that res points to, when it belongs to this module.
    const LoadedResource* Owns(HRSRC res) const;
};

// Whether the program carries a resource section that can be read.
bool OwnModuleHasResources();

// The module behind a handle (null handle: the program itself); null when the handle is unknown.
Module* LookupModule(HMODULE handle);

// Takes the pages of [address, address + size) that lie in a module's read-only mapping out of
// the process's resident memory; a later read maps them again from the file. Memory of any
// other kind is left alone. Returns whether any page was released.
bool ReleaseModulePages(const void* address, size_t size);

}  // namespace w32
