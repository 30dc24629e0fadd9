// Values: raw bytes stored exactly as given, sizes and ERROR_MORE_DATA, the default value,
// names that ignore case, names with quotes and percent signs, enumeration and deletion.
#include <gtest/gtest.h>

#include <cstring>

#include "RegistryHelpers.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {
// GoogleTest builds a new fixture for each test, so each starts with its own TestMachine. As a
// member, the machine exists before SetUp creates the key and outlives the close in TearDown. A
// failed assertion in SetUp keeps the test body from running.
class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        key = CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane");
        ASSERT_NE(key, nullptr);
    }
    void TearDown() override { RegCloseKey(key); }
    TestMachine machine;
    HKEY key = nullptr;
};
}  // namespace

// Data with NULs inside is given with explicit lengths, since a std::string made from a bare
// literal stops at the first NUL. The type does not shape the data: REG_SZ without a NUL stays at
// 13 bytes, and the unknown type 0x1234 comes back as it was given.
TEST_F(RegistryValues, StoresExactlyTheBytesGiven) {
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"WithNul", REG_SZ, std::string("Quadrelle.lvt\0", 14)},
        {"WithoutNul", REG_SZ, "Quadrelle.lvt"},
        {"EmbeddedNuls", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"Empty", REG_SZ, ""},
        {"Number", REG_DWORD, std::string("\x2A\0\0\0", 4)},
        {"HighBytes", REG_BINARY, std::string("\xFF\x00\x80\x5C", 4)},
        {"OddType", 0x1234, "xyz"},
        {"", REG_SZ, std::string("default\0", 8)},
    };
    // All rows go into the same key, the last one under the empty name, which is the default
    // value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetBytes(key, c.name, c.type, c.bytes), ERROR_SUCCESS);
        std::string got;
        DWORD type = 0;
        ASSERT_EQ(GetBytes(key, c.name, got, &type), ERROR_SUCCESS);
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(type, c.type);
    }
    // The default value answers to a null name as well as to "".
    std::string got;
    ASSERT_EQ(GetBytes(key, nullptr, got), ERROR_SUCCESS);
    EXPECT_EQ(got, std::string("default\0", 8));
}

TEST_F(RegistryValues, QuerySizesAndShortBuffers) {
    ASSERT_EQ(SetString(key, "ExternalThemes", "Quadrelle.lvt"), ERROR_SUCCESS);  // 14 bytes
    DWORD type = 0, size = 0;
    // Size only.
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // A buffer one byte short: ERROR_MORE_DATA and the size needed, the buffer untouched.
    char buf[32];
    // The fill makes any stray write visible, both in the refused call and past the end of the one
    // that fits.
    std::memset(buf, 'Z', sizeof buf);
    size = 13;
    // Cleared so that the check below proves that the failing call itself reports the type.
    type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(buf[0], 'Z');
    // Exactly enough.
    size = 14;
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf, 14), std::string("Quadrelle.lvt\0", 14));
    EXPECT_EQ(buf[14], 'Z') << "nothing written past the value";
    // The installer's probe: a 260-byte buffer.
    size = 260;
    // One byte more than the size passed to the call.
    char big[261];
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, nullptr, reinterpret_cast<BYTE*>(big), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    // Missing, and wrong arguments.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_FILE_NOT_FOUND);
    // A data buffer without a size is refused because the call could not know its capacity. With
    // neither given, as two calls further down, the query only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    // The reserved argument must be null; even a pointer to 0 is refused.
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // A value longer than the probe's buffer.
    ASSERT_EQ(SetString(key, "Long", std::string(300, 'x')), ERROR_SUCCESS);
    // The size is set again because the earlier call replaced it with 14. The value takes 300
    // characters and a NUL, so 301 bytes are reported against 260.
    size = 260;
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(big), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 301u);
}

TEST_F(RegistryValues, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(SetString(key, "DisplayName", "one"), ERROR_SUCCESS);
    // The second write finds the existing value by its case-blind name and replaces the data but
    // not the spelling, which is why index 1 below is already past the end.
    ASSERT_EQ(SetString(key, "DISPLAYNAME", "two"), ERROR_SUCCESS);
    EXPECT_EQ(GetBytes(key, "displayname"), std::string("two", 4));
    char name[64];
    DWORD len = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "DisplayName");
    len = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryValues, NamesWithQuotesPercentsAndBackslashesRoundTrip) {
    // Value names are not paths, so a backslash is an ordinary character in them. "@" is likewise
    // an ordinary name here, not the default value.
    const char* names[] = {"say \"hi\"", "100% sure", "%PATH%", "back\\slash", "semi;colon", "  spaced  ", "@"};
    // All names are set before any is read back, so two names that wrongly matched each other
    // would show as overwritten data.
    for (const char* n : names) ASSERT_EQ(SetString(key, n, n), ERROR_SUCCESS) << n;
    DWORD i = 0;
    for (const char* n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(GetBytes(key, n), std::string(n) + '\0');
        char name[64];
        BYTE data[64];
        // Both lengths are set afresh for each name because the call overwrites them with the
        // lengths it found.
        DWORD len = sizeof name, size = sizeof data, type = 0;
        ASSERT_EQ(RegEnumValueA(key, i++, name, &len, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_STREQ(name, n) << "values enumerate in the order they were made";
        // The name length leaves out the NUL while the data size counts the stored one: "@" gives
        // 1 and 2.
        EXPECT_EQ(len, strlen(n));
        EXPECT_EQ(size, strlen(n) + 1);
    }
}

TEST_F(RegistryValues, ReplaceKeepsOthersAndDeleteRemovesOne) {
    ASSERT_EQ(SetString(key, "DisplayName", "Lumivane"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Other", "kept"), ERROR_SUCCESS);
    // The same name now gets 4 bytes of another type in place of the 9-byte string.
    ASSERT_EQ(SetBytes(key, "DisplayName", REG_DWORD, std::string("\1\0\0\0", 4)), ERROR_SUCCESS);
    std::string got;
    DWORD type = 0;
    ASSERT_EQ(GetBytes(key, "DisplayName", got, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD)) << "the type is replaced with the data";
    EXPECT_EQ(GetBytes(key, "Other"), std::string("kept", 5));

    // Deletion ignores case as well; the second attempt, in the original spelling, shows that no
    // other entry was left behind.
    EXPECT_EQ(RegDeleteValueA(key, "displayname"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "DisplayName"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetBytes(key, "Other"), std::string("kept", 5));
    // Null data is refused only when a length comes with it; with length 0 it stores an empty
    // value.
    EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
}

TEST_F(RegistryValues, EnumerationReportsSizesAndShortBuffers) {
    ASSERT_EQ(SetString(key, "ExternalThemes", "Quadrelle.lvt"), ERROR_SUCCESS);
    char name[64];
    BYTE data[8];
    DWORD len = sizeof name, size = sizeof data, type = 0;
    // The name fits but the 8-byte data buffer does not hold 14 bytes, so the call fails and still
    // reports the size needed.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 14u);
    len = sizeof name;
    // With a null data pointer the size is output only, so a 0 here is a size query and not a
    // short buffer.
    size = 0;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u);
    // The name needs 15 characters with its NUL. No data is asked for, so the error comes from the
    // name buffer alone.
    len = 5;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST_F(RegistryValues, EveryCallIsTracedInWin32ArgumentOrder) {
    // Drops the calls traced while the fixture was set up, so that the counts below cover this
    // test's own calls.
    machine.ClearTrace();
    ASSERT_EQ(SetString(key, "ExternalThemes", "Quadrelle.lvt"), ERROR_SUCCESS);
    char buf[260];
    DWORD size = 260;
    ASSERT_EQ(RegQueryValueExA(key, "ExternalThemes", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    // The trace writes a handle as a decimal number, so the expected text is built from the
    // handle's value.
    std::string h = std::to_string(reinterpret_cast<uintptr_t>(key));
    auto sets = machine.TraceCalls("RegSetValueExA");
    ASSERT_EQ(sets.size(), 1u);
    // The 1 is REG_SZ. The length 14 counts the NUL, though the traced text is shown without it.
    EXPECT_EQ(sets[0], "{\"fn\": \"RegSetValueExA\", \"args\": [" + h + ", \"ExternalThemes\", 0, 1, \"Quadrelle.lvt\", 14], \"ret\": 0}");
    auto queries = machine.TraceCalls("RegQueryValueExA");
    ASSERT_EQ(queries.size(), 1u);
    // The size is traced as it was passed in, 260, not as the 14 the call stored there, while the
    // data argument shows the text that was read.
    EXPECT_EQ(queries[0], "{\"fn\": \"RegQueryValueExA\", \"args\": [" + h +
                              ", \"ExternalThemes\", null, null, \"Quadrelle.lvt\", 260], \"ret\": 0}");
    // Closed here so that the call is in the trace when it is checked.
    RegCloseKey(key);
    // Keeps TearDown from passing the closed handle to RegCloseKey a second time.
    key = nullptr;
    EXPECT_EQ(machine.TraceCalls("RegCloseKey").back(), "{\"fn\": \"RegCloseKey\", \"args\": [" + h + "], \"ret\": 0}");
}
