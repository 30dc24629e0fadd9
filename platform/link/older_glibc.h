// The stand-ins for C library functions newer than glibc 2.34 (older_glibc.cpp).
#pragma once
#include <dlfcn.h>

// _dl_find_object's answer (the object's mapping and its PT_GNU_EH_FRAME) made from the program
// headers of the loaded objects, for C libraries without _dl_find_object. 0 when pc is in one.
extern "C" int lv_find_object_by_headers(void* pc, dl_find_object* out);
