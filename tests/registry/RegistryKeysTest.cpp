// Keys: creation with every missing key on the path, disposition, names that ignore case but
// keep the case they were made with, enumeration, deletion and stale handles.
#include <gtest/gtest.h>

#include <functional>

#include "RegistryHelpers.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

TEST(RegistryKeys, CreateMakesThePathAndReportsDisposition) {
    TestMachine m;
    DWORD disposition = 0;
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane", KEY_ALL_ACCESS, &disposition);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetString(key, "ExternalThemes", "Quadrelle.lvt"), ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY parent = OpenKey(HKEY_CURRENT_USER, "Software\\Corvandel");
    EXPECT_NE(parent, nullptr) << "every missing key on the path is created";
    RegCloseKey(parent);

    // Again, in another case: the same key, values left as they are.
    key = CreateKey(HKEY_CURRENT_USER, "SOFTWARE\\corvandel\\LUMIVANE", KEY_ALL_ACCESS, &disposition);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(GetBytes(key, "externalthemes"), std::string("Quadrelle.lvt", 14));
    RegCloseKey(key);

    // Volatile keys are kept like the others; the disposition output is optional.
    HKEY v = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_READ,
                              nullptr, &v, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(v);
}

TEST(RegistryKeys, NamesKeepTheCaseTheyWereCreatedWith) {
    TestMachine m;
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\MiXeD Case\\Child");
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    key = CreateKey(HKEY_CURRENT_USER, "software\\mixed case\\SECOND");
    RegCloseKey(key);

    HKEY parent = OpenKey(HKEY_CURRENT_USER, "SOFTWARE\\MIXED CASE");
    ASSERT_NE(parent, nullptr);
    char name[64];
    DWORD len = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Child");
    EXPECT_EQ(len, 5u);
    len = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(parent, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "SECOND");
    len = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(parent, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    len = 3;  // "Child" needs 6 with its NUL
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(parent);

    HKEY software = OpenKey(HKEY_CURRENT_USER, "software");
    bool found = false;
    for (DWORD i = 0;; ++i) {
        len = sizeof name;
        if (RegEnumKeyExA(software, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        found = found || std::string(name) == "MiXeD Case";
    }
    EXPECT_TRUE(found) << "the first spelling is the one kept";
    RegCloseKey(software);
}

TEST(RegistryKeys, OpenErrors) {
    TestMachine m;
    struct Case {
        HKEY root;
        const char* path;
        LSTATUS expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software\\Missing", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, "\\Software", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, "Software\\\\Microsoft", ERROR_BAD_PATHNAME},
        {HKEY_CLASSES_ROOT, "", ERROR_SUCCESS},
        {HKEY_USERS, "", ERROR_INVALID_HANDLE},
        {reinterpret_cast<HKEY>(uintptr_t(0x1234)), "Software", ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_READ, &key), c.expected);
        if (c.expected == ERROR_SUCCESS) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        else EXPECT_EQ(key, nullptr);
    }
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, HandlesAreCheckedAndClosedOnce) {
    TestMachine m;
    HKEY key = OpenKey(HKEY_LOCAL_MACHINE, "Software");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    // A relative open goes through the handle it is given.
    HKEY software = OpenKey(HKEY_CURRENT_USER, "Software");
    HKEY explorer = OpenKey(software, "Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", KEY_QUERY_VALUE);
    ASSERT_NE(explorer, nullptr);
    EXPECT_FALSE(GetBytes(explorer, "Programs").empty());
    RegCloseKey(explorer);
    RegCloseKey(software);
}

TEST(RegistryKeys, DeleteKeyWithoutSubkeysOnly) {
    TestMachine m;
    HKEY key = CreateKey(HKEY_CURRENT_USER, "Software\\Doomed\\Child");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(SetString(key, "v", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Doomed"), ERROR_ACCESS_DENIED) << "it has a subkey";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "software\\doomed\\CHILD"), ERROR_SUCCESS);

    // The open handle now names a deleted key.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Doomed\\Child"), nullptr);

    // Re-created, it is a new key, without the old values.
    key = CreateKey(HKEY_CURRENT_USER, "Software\\Doomed\\Child");
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Doomed\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "a root is never deleted";
}

namespace {
// "L1\L2\...\Ln": a path n levels deep.
std::string Levels(int from, int to) {
    std::string path;
    for (int i = from; i <= to; ++i) path += (path.empty() ? "L" : "\\L") + std::to_string(i);
    return path;
}
}  // namespace

TEST(RegistryKeys, KeysNestAtMost512LevelsBelowTheirHive) {
    // Levels count from the hive: HKEY_CLASSES_ROOT is HKLM\Software\Classes, two levels down,
    // and a handle's own depth counts for a path relative to it.
    TestMachine m;
    HKEY deep = CreateKey(HKEY_CURRENT_USER, Levels(1, 500).c_str());
    ASSERT_NE(deep, nullptr);
    struct Case {
        const char* what;
        HKEY base;
        std::string path;
        LSTATUS expected;
    } cases[] = {
        {"512 levels", HKEY_CURRENT_USER, "A\\" + Levels(2, 512), ERROR_SUCCESS},
        {"513 levels", HKEY_CURRENT_USER, "B\\" + Levels(2, 513), ERROR_INVALID_PARAMETER},
        {"1,000 levels", HKEY_CURRENT_USER, "C\\" + Levels(2, 1000), ERROR_INVALID_PARAMETER},
        {"510 below HKCR", HKEY_CLASSES_ROOT, "D\\" + Levels(2, 510), ERROR_SUCCESS},
        {"511 below HKCR", HKEY_CLASSES_ROOT, "E\\" + Levels(2, 511), ERROR_INVALID_PARAMETER},
        {"12 below a key 500 deep", deep, "F\\" + Levels(2, 12), ERROR_SUCCESS},
        {"13 below a key 500 deep", deep, "G\\" + Levels(2, 13), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(c.base, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), c.expected);
        if (c.expected == ERROR_SUCCESS) {
            EXPECT_EQ(SetString(key, "v", "deepest"), ERROR_SUCCESS);
            RegCloseKey(key);
            HKEY again = OpenKey(c.base, c.path.c_str());
            EXPECT_EQ(GetBytes(again, "v"), std::string("deepest", 8));
            RegCloseKey(again);
        } else {
            EXPECT_EQ(key, nullptr);
            // Nothing of the path was made.
            HKEY first = OpenKey(c.base, c.path.substr(0, 1).c_str());
            EXPECT_EQ(first, nullptr);
            RegCloseKey(first);
        }
    }
    RegCloseKey(deep);
}

namespace {
// The name RegEnumKeyExA gives at `index` ("" past the end).
std::string SubkeyAt(HKEY key, DWORD index) {
    char name[256];
    DWORD len = sizeof name;
    LSTATUS r = RegEnumKeyExA(key, index, name, &len, nullptr, nullptr, nullptr, nullptr);
    return r == ERROR_SUCCESS ? std::string(name, len) : r == ERROR_NO_MORE_ITEMS ? "" : "error " + std::to_string(r);
}
}  // namespace

TEST(RegistryKeys, EnumerationGivesTheIndexOfTheNameOrderWhileTheKeyChanges) {
    // A handle that enumerates goes on from where it stood; whatever happens in between (keys
    // made or deleted through another handle or by another program, indexes asked again, out of
    // order or backwards), each index gives what a fresh handle gives for it at that moment.
    TestMachine m;
    HKEY parent = CreateKey(HKEY_CURRENT_USER, "Software\\Many");
    for (const char* name : {"b", "d", "F", "h", "j", "L"}) RegCloseKey(CreateKey(parent, name));
    const std::string store = m.Root() + "/registry.db";
    struct Step {
        const char* what;
        DWORD index;
        std::function<void()> change;
    } steps[] = {
        {"first", 0, [] {}},
        {"next", 1, [] {}},
        {"the same again", 1, [] {}},
        {"after a key made before it", 2, [&] { RegCloseKey(CreateKey(parent, "a")); }},
        {"after a key made after it", 3, [&] { RegCloseKey(CreateKey(parent, "i")); }},
        {"after one before it is deleted", 4, [&] { RegDeleteKeyA(parent, "b"); }},
        {"after a key made by another program", 5,
         [&] {
             EXPECT_EQ(ExecSql(store, "INSERT INTO reg_keys(parent, name, folded, modified) SELECT parent, 'C', 'c', 0 "
                                      "FROM reg_keys WHERE folded = 'd'"),
                       "");
         }},
        {"next", 6, [] {}},
        {"backwards", 2, [] {}},
        {"skipping ahead", 5, [] {}},
        {"next", 6, [] {}},
        {"the last", 7, [] {}},
        {"past the end", 8, [] {}},
        {"from the start again", 0, [] {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " at " + std::to_string(s.index));
        s.change();
        HKEY fresh = OpenKey(HKEY_CURRENT_USER, "Software\\Many");
        std::string expected = SubkeyAt(fresh, s.index);
        RegCloseKey(fresh);
        EXPECT_EQ(SubkeyAt(parent, s.index), expected);
    }
    // A short buffer and the same index again with a longer one give the same name.
    char name[4];
    DWORD len = 1;
    EXPECT_EQ(RegEnumKeyExA(parent, 3, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    len = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(parent, 3, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    HKEY fresh = OpenKey(HKEY_CURRENT_USER, "Software\\Many");
    EXPECT_EQ(std::string(name, len), SubkeyAt(fresh, 3));
    RegCloseKey(fresh);
    RegCloseKey(parent);
}

TEST(RegistryKeys, AKeyOfIdZeroIsReportedAsDamage) {
    // Id 0 is the parent of the hive roots: a key that has it lists the roots as its subkeys,
    // and a walk down from a root through it never ends. It is never opened.
    struct Case {
        const char* what;
        const char* sql;
        const char* path;  // below HKCU
    } cases[] = {
        {"a key of id 0 below Software",
         "INSERT INTO reg_keys(id, parent, name, folded, modified) SELECT 0, id, 'Loop', 'loop', 0 FROM reg_keys "
         "WHERE folded = 'software' AND parent = (SELECT id FROM reg_keys WHERE parent = 0 AND folded = 'hkey_current_user')",
         "Software\\Loop"},
        {"a hive root of id 0",
         "UPDATE reg_keys SET parent = 0 WHERE parent = (SELECT id FROM reg_keys WHERE parent = 0 AND folded = "
         "'hkey_current_user'); UPDATE reg_keys SET id = 0 WHERE parent = 0 AND folded = 'hkey_current_user'",
         "Software"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine m;
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Sound"));
        ASSERT_EQ(ExecSql(m.Root() + "/registry.db", c.sql), "");
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
                  ERROR_REGISTRY_CORRUPT);
        // The rest of the machine still reads.
        HKEY machine = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion");
        EXPECT_NE(machine, nullptr);
        RegCloseKey(machine);
    }
}
