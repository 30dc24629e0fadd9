// Module functions: the program's own module, files loaded as data modules, their file names.
// The program's resources are its own resource segment, loaded with it (resources_elf.h): found
// from its program headers in memory, so neither /proc nor the file is needed to reach them. A
// file loaded as data has its segment (or, for a resource file, its trailer's section) mapped.
#include "kernel32/module.h"

#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "host/codepage.h"
#include "host/host_ops.h"
#include "host/paths.h"
#include "host/trace.h"
#include "kernel32/resources_elf.h"
#include "w32/winbase.h"

#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

namespace w32 {
namespace {

// The program's own handle is the classic image base; data modules get handles of their own
// with the low bits set, as Windows marks modules mapped as data.
const uintptr_t kOwnHandle = 0x400000;
const uintptr_t kFirstDataHandle = 0x10000002;
const uintptr_t kDataHandleStep = 0x10000;

std::mutex g_lock;
std::unique_ptr<Module> g_own;
std::map<uintptr_t, std::unique_ptr<Module>> g_data;
uintptr_t g_nextHandle = kFirstDataHandle;

std::string OwnExecutablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, size_t(n));
    // Without /proc (a fresh chroot): the name the program was started by, made absolute.
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    char full[PATH_MAX];
    if (started && ::realpath(started, full)) return full;
    return started ? started : "";
}

// The loaded segment of the program that starts with the section's magic.
int FindOwnSegment(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<std::pair<const uint8_t*, uint64_t>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD || p.p_filesz < res::kSectionHeaderSize || !(p.p_flags & PF_R)) continue;
        const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + p.p_vaddr);
        if (std::memcmp(at, res::kSectionMagic, 8) == 0) *found = {at, p.p_filesz};
    }
    return 1;  // the first object is the program itself
}

Module& OwnModuleLocked() {
    if (!g_own) {
        g_own = std::make_unique<Module>();
        g_own->hostPath = OwnExecutablePath();
        std::pair<const uint8_t*, uint64_t> segment{nullptr, 0};
        ::dl_iterate_phdr(FindOwnSegment, &segment);
        if (segment.first && g_own->UseSection(segment.first, res::DeclaredSectionSize(segment.first, segment.second))) {
            g_own->mapping = const_cast<uint8_t*>(segment.first);
            g_own->mappingLength = size_t(segment.second);
        }
    }
    return *g_own;
}

std::string Basename(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The file that LoadLibraryExA opens: a path of the machine, or else an absolute host path
// (tests and tools load build products that live outside the machine's drives).
std::string LocateFile(const char* name, DWORD& error) {
    ResolvedPath p = ResolvePath(name);
    if (!p.error && p.exists) {
        if (p.isDirectory) error = ERROR_ACCESS_DENIED;
        return p.isDirectory ? std::string() : p.host;
    }
    if (name[0] == '/') {
        std::string host = AnsiToUtf8(name);
        struct stat st;
        if (Host().stat(host.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) return host;
            error = ERROR_ACCESS_DENIED;
        } else {
            int e = errno;
            error = e == ENOENT ? ERROR_FILE_NOT_FOUND : e == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
            std::string parent = host.substr(0, host.find_last_of('/'));
            if (e == ENOENT && !parent.empty() && Host().stat(parent.c_str(), &st) != 0) error = ERROR_PATH_NOT_FOUND;
        }
        return {};
    }
    error = p.error ? p.error : ERROR_FILE_NOT_FOUND;
    return {};
}

}  // namespace

Module::~Module() {
    if (mapping && ownsMapping) ::munmap(mapping, mappingLength);
}

void Module::MapResources(int fd) {
    struct stat st;
    if (Host().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    uint64_t fileSize = uint64_t(st.st_size);
    res::Layout layout;
    res::ElfSegment segment;
    res::ElfState elf = res::FindResourceSegment(fd, fileSize, segment);
    if (elf == res::ElfState::Found) {
        layout.sectionOffset = segment.offset;
        layout.sectionSize = segment.size;  // the section's own size is read once mapped
    } else {
        // A resource file from the compiler: the section that its trailer points to.
        if (elf != res::ElfState::NotElf) return;
        uint8_t trailer[res::kTrailerSize];
        if (fileSize < res::kTrailerSize || !res::ReadAt(fd, trailer, sizeof trailer, fileSize - res::kTrailerSize))
            return;
        if (res::ParseTrailer(trailer, fileSize, layout) != res::TrailerState::Valid) return;
    }

    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    uint64_t start = layout.sectionOffset / page * page;
    uint64_t length = layout.sectionOffset - start + layout.sectionSize;
    if (length > SIZE_MAX) return;
    void* map = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, off_t(start));
    if (map == MAP_FAILED) return;
    const uint8_t* section = static_cast<const uint8_t*>(map) + (layout.sectionOffset - start);
    uint64_t sectionSize = elf == res::ElfState::Found ? res::DeclaredSectionSize(section, layout.sectionSize)
                                                       : layout.sectionSize;
    if (!UseSection(section, sectionSize)) {
        ::munmap(map, size_t(length));
        return;
    }
    mapping = map;
    mappingLength = size_t(length);
    ownsMapping = true;
}

bool Module::UseSection(const uint8_t* section, uint64_t sectionSize) {
    std::vector<res::Entry> entries;
    if (!res::ParseSection(section, sectionSize, entries)) return false;
    resources.reserve(entries.size());
    for (auto& e : entries)
        resources.push_back(LoadedResource{e.type, e.name, e.language, section + e.dataOffset, uint32_t(e.dataSize)});
    return true;
}

const LoadedResource* Module::Owns(HRSRC res) const {
    uintptr_t p = reinterpret_cast<uintptr_t>(res), first = reinterpret_cast<uintptr_t>(resources.data());
    if (resources.empty() || p < first || p >= first + resources.size() * sizeof(LoadedResource) ||
        (p - first) % sizeof(LoadedResource) != 0)
        return nullptr;
    return reinterpret_cast<const LoadedResource*>(p);
}

bool OwnModuleHasResources() {
    std::lock_guard<std::mutex> guard(g_lock);
    return !OwnModuleLocked().resources.empty();
}

Module* LookupModule(HMODULE handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    if (h == 0 || h == kOwnHandle) return &OwnModuleLocked();
    auto it = g_data.find(h);
    return it == g_data.end() ? nullptr : it->second.get();
}

namespace {

bool ReleaseFromMapping(const Module& m, uintptr_t from, uintptr_t to) {
    uintptr_t start = reinterpret_cast<uintptr_t>(m.mapping), end = start + m.mappingLength;
    if (!m.mapping || to <= start || from >= end) return false;
    // Whole pages, as Windows takes every page that holds a byte of the range, but never beyond
    // the mapping. It is read-only and backed by the file, so the bytes come back on the next read.
    uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    uintptr_t first = std::max(from, start) / page * page;
    uintptr_t last = std::min((std::min(to, end) + page - 1) / page * page, end);
    return last > first && ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0;
}

}  // namespace

bool ReleaseModulePages(const void* address, size_t size) {
    uintptr_t from = reinterpret_cast<uintptr_t>(address);
    if (!address || size == 0 || from + size < from) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    bool released = g_own && ReleaseFromMapping(*g_own, from, from + size);
    for (auto& [handle, module] : g_data) released |= ReleaseFromMapping(*module, from, from + size);
    return released;
}

}  // namespace w32

using namespace w32;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    HMODULE result = nullptr;
    if (!name) {
        result = reinterpret_cast<HMODULE>(kOwnHandle);
    } else {
        // Only the program itself is loaded as an image; data modules are not found by name.
        std::string own = Basename(LookupModule(nullptr)->hostPath);
        std::string wanted = Basename(name);
        if (SameNameIgnoringCase(wanted, own) || SameNameIgnoringCase(wanted, own + ".exe"))
            result = reinterpret_cast<HMODULE>(kOwnHandle);
        else
            SetLastError(ERROR_MOD_NOT_FOUND);
    }
    W32_TRACE("GetModuleHandleA", static_cast<const void*>(result), name);
    return result;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    DWORD result = 0;
    std::string name;
    Module* m = LookupModule(module);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
    } else if (!buffer && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        if (!m->givenName.empty()) {
            name = m->givenName;
        } else {
            // The program's path as the machine sees it when it lies on one of its drives, and its
            // host path otherwise (the usual case: the program lives outside the machine folder).
            name = HostToWindowsPath(m->hostPath);
            if (name.empty()) name = Utf8ToAnsi(m->hostPath);
        }
        if (size == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        } else if (name.size() < size) {
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            result = DWORD(name.size());
        } else {
            // Truncated and still terminated; the full size says so, with the error.
            std::memcpy(buffer, name.data(), size - 1);
            buffer[size - 1] = '\0';
            result = size;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        }
    }
    W32_TRACE("GetModuleFileNameA", result, static_cast<const void*>(module), size,
              TraceValue::Ansi(result ? std::string_view(buffer, result == size ? size - 1 : result) : ""));
    return result;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    const DWORD kAsData = LOAD_LIBRARY_AS_DATAFILE | 0x20 /* as image resource */ | 0x40 /* as data, exclusive */;
    HMODULE result = nullptr;
    DWORD error = ERROR_SUCCESS;
    do {
        if (!name || !*name || file) { error = ERROR_INVALID_PARAMETER; break; }
        // Programs of this platform are linked statically; there is no code to load, only data.
        if (!(flags & kAsData)) { error = ERROR_NOT_SUPPORTED; break; }
        std::string host = LocateFile(name, error);
        if (host.empty()) break;
        int fd = Host().open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd < 0) { error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND; break; }
        auto module = std::make_unique<Module>();
        module->hostPath = host;
        module->givenName = name;
        module->MapResources(fd);
        Host().close(fd);
        std::lock_guard<std::mutex> guard(g_lock);
        uintptr_t h = g_nextHandle;
        g_nextHandle += kDataHandleStep;
        g_data.emplace(h, std::move(module));
        result = reinterpret_cast<HMODULE>(h);
    } while (false);
    if (!result) SetLastError(error);
    W32_TRACE("LoadLibraryExA", static_cast<const void*>(result), name, static_cast<const void*>(file), flags);
    return result;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    BOOL result = FALSE;
    uintptr_t h = reinterpret_cast<uintptr_t>(module);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (h == kOwnHandle) {
            result = TRUE;  // the program stays mapped while it runs
        } else if (g_data.erase(h)) {
            result = TRUE;
        }
    }
    if (!result) SetLastError(ERROR_INVALID_HANDLE);
    W32_TRACE("FreeLibrary", result != FALSE, static_cast<const void*>(module));
    return result;
}
