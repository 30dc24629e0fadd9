// ProgramFilesDefault on a real registry: the machine's "ProgramFilesDir" as it stands, the
// fallback when the key or the value cannot be had, and the key closed only once it was opened.
#include <gtest/gtest.h>

#include "driver/FolderLookups.h"
#include "driver/InstallState.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

struct DefaultCase {
    const char* name;
    const char* profile;
    DWORD type;             // 0: the value is deleted
    std::string data;       // as stored, NUL included where there is one
    std::string expected;
    bool keyOpened;
};
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class ProgramFilesDefaultTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ProgramFilesDefaultTest, TakesTheMachinesValueOrFallsBack) {
    const DefaultCase& c = GetParam();
    TestMachine m(c.profile);
    ResetInstallState();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCurrentVersion, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        if (c.type == 0)
            ASSERT_EQ(RegDeleteValueA(key, "ProgramFilesDir"), ERROR_SUCCESS);
        else
            ASSERT_EQ(RegSetValueExA(key, "ProgramFilesDir", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                                     DWORD(c.data.size())),
                      ERROR_SUCCESS);
        RegCloseKey(key);
    } else {
        ASSERT_FALSE(c.keyOpened) << "the test cannot reach the key";
    }
    m.ClearTrace();

    EXPECT_EQ(ProgramFilesDefault(), c.expected);
    EXPECT_EQ(m.TraceCalls("RegCloseKey").size(), c.keyOpened ? 1u : 0u);
    EXPECT_EQ(m.TraceCalls("RegQueryValueExA").size(), c.keyOpened ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFilesDefaultTest,
    ::testing::Values(
        DefaultCase{"AnotherFolder", "", REG_SZ, std::string("D:\\Programme", 13), "D:\\Programme", true},
        DefaultCase{"NoBackslashIsAdded", "", REG_SZ, std::string("E:\\Apps\\", 9), "E:\\Apps\\", true},
        DefaultCase{"EmptyValueIsTakenAsItIs", "", REG_SZ, std::string("", 1), "", true},
        DefaultCase{"ValueMissing", "", 0, "", "C:\\Program Files", true},
        DefaultCase{"ValueLongerThanTheBuffer", "", REG_SZ, "D:\\" + std::string(300, 'p') + std::string(1, '\0'),
                    "C:\\Program Files", true},
        DefaultCase{"ValueOfExactly260Bytes", "", REG_SZ, "D:\\" + std::string(256, 'q') + std::string(1, '\0'),
                    "D:\\" + std::string(256, 'q'), true},
        // The type is neither asked for nor tested: a number's bytes are read as text.
        DefaultCase{"NumberReadAsText", "", REG_DWORD, std::string("F:\\\0", 4), "F:\\", true},
        DefaultCase{"KeyUnopenable", "fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n",
                    REG_SZ, std::string("D:\\Programme", 13), "C:\\Program Files", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
