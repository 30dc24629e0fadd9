// Names beyond ASCII: ANSI names of the machine's code page are kept in UTF-8 and compared
// without regard to case; a double-byte character whose trail byte is 0x5C is not a separator;
// value data are stored as the bytes given, never converted.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "RegistryHelpers.h"
#include "host/machine.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {

// One column of the store, read directly (hex for blobs).
std::string StoreQuery(const char* sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(w32::Machine::Get().RegistryPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(s, 0);
                out += std::string(t ? reinterpret_cast<const char*>(t) : "") + "\n";
            }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

TEST(RegistryNames, CaseIsIgnoredBeyondAscii) {
    struct Case {
        const char* profile;
        const char* created;    // ANSI key and value name as created
        const char* other;      // the same name in another case
        const char* different;  // a different name
        const char* utf8;       // what the store keeps
    } cases[] = {
        {"", "Caf\xE9 \xC6", "CAF\xC9 \xE6", "Cafe \xC6", "Caf\xC3\xA9 \xC3\x86"},
        {"", "\x8A\x9A", "\x8A\x8A", "\x8A\x9E", "\xC5\xA0\xC5\xA1"},  // Šš against ŠŠ and Šž
        {"codepage = 932\n", "\x83\x9F\x82\x81", "\x83\xBF\x82\x60", "\x83\x9F\x82\x82",
         "\xCE\x91\xEF\xBD\x81"},  // Greek Alpha, full-width a
        {"codepage = 932\n", "\x95\x5C", "\x95\x5C", "\x95\x5D", "\xE8\xA1\xA8"},  // trail byte 0x5C
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        TestMachine m(c.profile);
        std::string path = std::string("Software\\") + c.created + "\\Sub";
        HKEY key = CreateKey(HKEY_CURRENT_USER, path.c_str());
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(SetString(key, c.created, "data"), ERROR_SUCCESS);
        RegCloseKey(key);

        std::string otherPath = std::string("Software\\") + c.other + "\\Sub";
        key = OpenKey(HKEY_CURRENT_USER, otherPath.c_str());
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(GetBytes(key, c.other), std::string("data", 5));
        std::string missing;
        EXPECT_EQ(GetBytes(key, c.different, missing), ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
        std::string differentPath = std::string("Software\\") + c.different;
        EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, differentPath.c_str()), nullptr);

        // Enumeration gives back the ANSI name as it was created.
        HKEY software = OpenKey(HKEY_CURRENT_USER, "Software");
        bool found = false;
        char name[64];
        for (DWORD i = 0;; ++i) {
            DWORD len = sizeof name;
            if (RegEnumKeyExA(software, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            found = found || std::string(name, len) == c.created;
        }
        EXPECT_TRUE(found);
        RegCloseKey(software);
        EXPECT_NE(StoreQuery("SELECT name FROM reg_keys").find(std::string(c.utf8) + "\n"), std::string::npos);
    }
}

TEST(RegistryNames, ValueDataAreNeverConverted) {
    TestMachine m("codepage = 932\n");
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Data");
    const std::string bytes("\x95\x5C\x82\xA0\0", 5);
    ASSERT_EQ(SetBytes(key, "\x95\x5C", REG_SZ, bytes), ERROR_SUCCESS);
    EXPECT_EQ(GetBytes(key, "\x95\x5C"), bytes);
    EXPECT_EQ(StoreQuery("SELECT hex(data) FROM reg_values WHERE name = '\xE8\xA1\xA8'"), "955C82A000\n");
    RegCloseKey(key);
}

TEST(RegistryNames, UndecodableNamesAreRefused) {
    TestMachine m("codepage = 932\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\\x95", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_NO_UNICODE_TRANSLATION)
        << "a lone lead byte must not become U+FFFD and collide with other such names";
}
