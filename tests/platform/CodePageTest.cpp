// MultiByteToWideChar over the machine's code page, and lead bytes.
#include <gtest/gtest.h>

#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

TEST(CodePages, AnsiToUtf16FollowsTheMachine) {
    struct Case {
        const char* profile;
        const char* ansi;
        std::u16string wide;
    } cases[] = {
        {"", "Men\xFC \x80", u"Men\u00FC \u20AC"},
        {"codepage = 932\n", "\x95\x5C\x82\xA0", u"\u8868\u3042"},
        {"codepage = 932\n", "abc", u"abc"},
    };
    for (const auto& c : cases) {
        // The code page comes from the profile, so each case needs its own machine before it
        // converts anything.
        TestMachine m(c.profile);
        SCOPED_TRACE(c.ansi);
        WCHAR out[32];
        // A length of -1 means up to and including the NUL, hence the extra one: the four bytes of
        // the first 932 case give two units and n is 3.
        int n = MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, out, 32);
        ASSERT_EQ(n, int(c.wide.size()) + 1);
        EXPECT_EQ(std::u16string(out, size_t(n - 1)), c.wide);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, nullptr, 0), n);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, out, 1), 0);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    }
}

TEST(CodePages, LeadBytes) {
    {
        // The inner block ends this machine before the next one starts.
        TestMachine m;
        EXPECT_EQ(GetACP(), 1252u);
        EXPECT_FALSE(IsDBCSLeadByte(0x95));
    }
    TestMachine m("codepage = 932\n");
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_TRUE(IsDBCSLeadByte(0x95));
    EXPECT_TRUE(IsDBCSLeadByte(0xE0));
    EXPECT_FALSE(IsDBCSLeadByte(0x5C));
    // In 932 lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC; 0xA0 falls between.
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
}
