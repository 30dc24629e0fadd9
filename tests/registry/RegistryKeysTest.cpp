// Keys: creation with every missing key on the path, disposition, names that ignore case but
// keep the case they were made with, enumeration, deletion and stale handles.
#include <gtest/gtest.h>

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
