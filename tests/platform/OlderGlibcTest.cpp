// The stand-in for _dl_find_object that lets the self-contained programs unwind exceptions on a C
// library without it: for code of the program, of the C library and for an address in no object,
// it must give the C library's own answer (the mapping and the unwind table's address).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "older_glibc.h"

namespace {

int InTheProgram() { return 1; }

TEST(OlderGlibcTest, FindObjectFromProgramHeadersAnswersAsTheCLibrary) {
    int onTheStack = 0;
    struct Case {
        const char* what;
        void* pc;
    } cases[] = {
        {"the program's code", reinterpret_cast<void*>(&InTheProgram)},
        {"the C library's code", ::dlsym(RTLD_DEFAULT, "printf")},
        {"the stack", &onTheStack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.pc, nullptr);
        dl_find_object real{}, ours{};
        int expected = _dl_find_object(c.pc, &real);
        ASSERT_EQ(lv_find_object_by_headers(c.pc, &ours), expected);
        if (expected != 0) continue;
        EXPECT_EQ(ours.dlfo_eh_frame, real.dlfo_eh_frame);
        EXPECT_NE(ours.dlfo_eh_frame, nullptr);
        EXPECT_EQ(ours.dlfo_map_start, real.dlfo_map_start);
        EXPECT_GT(reinterpret_cast<char*>(ours.dlfo_map_end), static_cast<char*>(c.pc));
    }
}

}  // namespace
