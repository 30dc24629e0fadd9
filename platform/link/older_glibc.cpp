// Lets a program that carries its own C++ run time start on a C library older than the one it was
// built on. The static libstdc++ and unwinder of a build on glibc 2.36 call arc4random (new in
// 2.36) and _dl_find_object (2.35), which would make 2.36 the oldest C library the program starts
// on. The linker sends those calls here (--wrap, see lv_self_contained() in CMakeLists.txt): the C
// library's own function when it has one, else the same answer made of older calls.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <sys/random.h>
#include <time.h>

#include <cstdint>

#include "older_glibc.h"

namespace {

using Arc4random = uint32_t (*)();
using FindObject = int (*)(void*, dl_find_object*);
Arc4random g_arc4random = nullptr;
FindObject g_findObject = nullptr;

// Looked up before main, never from inside an unwinder at work.
__attribute__((constructor)) void LookUpNewerFunctions() {
    g_arc4random = reinterpret_cast<Arc4random>(::dlsym(RTLD_DEFAULT, "arc4random"));
    g_findObject = reinterpret_cast<FindObject>(::dlsym(RTLD_DEFAULT, "_dl_find_object"));
}

struct Search {
    uintptr_t pc;
    dl_find_object* out;
    bool found;
};

int Visit(dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    uintptr_t start = UINTPTR_MAX, end = 0;
    const void* ehFrame = nullptr;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        uintptr_t at = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD) {
            if (at < start) start = at;
            if (at + p.p_memsz > end) end = at + p.p_memsz;
            holds |= s->pc >= at && s->pc < at + p.p_memsz;
        } else if (p.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<const void*>(at);
        }
    }
    if (!holds) return 0;
    *s->out = dl_find_object{};
    s->out->dlfo_map_start = reinterpret_cast<void*>(start);
    s->out->dlfo_map_end = reinterpret_cast<void*>(end);
    s->out->dlfo_eh_frame = const_cast<void*>(ehFrame);
    s->found = true;
    return 1;
}

}  // namespace

extern "C" int lv_find_object_by_headers(void* pc, dl_find_object* out) {
    Search s{reinterpret_cast<uintptr_t>(pc), out, false};
    ::dl_iterate_phdr(Visit, &s);
    return s.found ? 0 : -1;
}

extern "C" int __wrap__dl_find_object(void* pc, dl_find_object* out) {
    return g_findObject ? g_findObject(pc, out) : lv_find_object_by_headers(pc, out);
}

extern "C" uint32_t __wrap_arc4random() {
    if (g_arc4random) return g_arc4random();
    uint32_t v = 0;
    for (;;) {
        ssize_t n = ::getrandom(&v, sizeof v, 0);
        if (n == ssize_t(sizeof v)) return v;
        if (n < 0 && errno != EINTR) break;
    }
    // No random source at all (a kernel without getrandom): the clock, which is all there is.
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_nsec) ^ uint32_t(t.tv_sec * 2654435761u);
}
