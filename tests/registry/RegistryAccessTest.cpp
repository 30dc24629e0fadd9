// Access rights: each handle keeps the rights it was opened with; the limited user may read
// HKEY_LOCAL_MACHINE but not open it for any kind of change; the "registry-unopenable" fault
// makes one key refuse every open.
#include <gtest/gtest.h>

#include "RegistryHelpers.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;

namespace {
// Runs registry calls against test machines and compares the status codes with the rights asked
// for, the user the machine is set up with and the fault its profile names. A TestMachine is made
// before the first registry call of a test, because its profile text decides what those calls
// answer. Refusals are mostly tried on keys and values that exist, so that ERROR_ACCESS_DENIED
// cannot be mistaken for a missing target.
const char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
// A direct subkey of kCurrentVersion, which the fault test relies on: this key must still open
// while its parent refuses.
const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
}  // namespace

TEST(RegistryAccess, HandlesAllowOnlyTheRightsTheyWereOpenedWith) {
    TestMachine m;
    HKEY full = CreateKey(HKEY_CURRENT_USER, "Software\\Rights");
    // The rows below need "v" and "Sub" in place: without them, enumerating at index 0 would
    // report no more items even on a handle with the right.
    ASSERT_EQ(SetString(full, "v", "x"), ERROR_SUCCESS);
    ASSERT_NE(CreateKey(full, "Sub"), nullptr);

    // One access mask and the kinds of call that must succeed through it. The combined masks
    // follow from their parts: KEY_READ holds the query and enumerate rights, KEY_WRITE the set
    // and create rights, and GENERIC_READ must act as KEY_READ.
    struct Case {
        REGSAM access;
        bool query, set, enumerate, create;
    } cases[] = {
        {KEY_QUERY_VALUE, true, false, false, false},
        {KEY_SET_VALUE, false, true, false, false},
        {KEY_ENUMERATE_SUB_KEYS, false, false, true, false},
        {KEY_CREATE_SUB_KEY, false, false, false, true},
        {KEY_READ, true, false, true, false},
        {KEY_WRITE, false, true, false, true},
        {KEY_READ | KEY_WRITE, true, true, true, true},
        {GENERIC_READ, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        HKEY h = OpenKey(HKEY_CURRENT_USER, "Software\\Rights", c.access);
        ASSERT_NE(h, nullptr);
        // A refusal has to be exactly ERROR_ACCESS_DENIED; any other error fails the row too.
        auto expect = [](bool allowed, LSTATUS r) { EXPECT_EQ(r, allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED); };
        DWORD size = 0;
        // With no data buffer this asks only for the size, which still needs KEY_QUERY_VALUE.
        expect(c.query, RegQueryValueExA(h, "v", nullptr, nullptr, nullptr, &size));
        char name[32];
        DWORD len = sizeof name;
        expect(c.query, RegEnumValueA(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
        expect(c.set, SetString(h, "w", "y"));
        // A handle that may set values removes the "w" it has just written, so "v" survives for
        // later rows. One that may not aims at "v", which exists, so the failure comes from the
        // rights and not from a missing value.
        expect(c.set, RegDeleteValueA(h, c.set ? "w" : "v"));
        // RegEnumValueA overwrites len with the length of the name it found. After "v" it would be
        // 1, too small for "Sub" and its terminator, and the next call would fail for lack of
        // room.
        len = sizeof name;
        expect(c.enumerate, RegEnumKeyExA(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
        // Making a new subkey needs KEY_CREATE_SUB_KEY; an existing one opens whatever the rights.
        HKEY sub = nullptr;
        // The masks differ from row to row, so each name is new: KEY_CREATE_SUB_KEY is 4 and gives
        // "New4". A name used twice would open the existing key and hide a missing right.
        std::string fresh = "New" + std::to_string(c.access);
        expect(c.create, RegCreateKeyExA(h, fresh.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr));
        if (sub) RegCloseKey(sub);
        // Cleared so that a failed call below cannot lead to closing the previous handle a second
        // time.
        sub = nullptr;
        EXPECT_EQ(RegCreateKeyExA(h, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
        if (sub) RegCloseKey(sub);
        RegCloseKey(h);
    }
    RegCloseKey(full);
}

TEST(RegistryAccess, DeletingTheKeyOfAHandleNeedsDelete) {
    TestMachine m;
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, "Software\\Gone"));
    HKEY h = OpenKey(HKEY_CURRENT_USER, "Software\\Gone", KEY_READ);
    // KEY_READ does not include DELETE. The key must survive this attempt, since the next open
    // depends on it.
    EXPECT_EQ(RegDeleteKeyA(h, ""), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    h = OpenKey(HKEY_CURRENT_USER, "Software\\Gone", DELETE);
    EXPECT_EQ(RegDeleteKeyA(h, ""), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Gone"), nullptr);
}

TEST(RegistryAccess, InstallerUninstallPatternWorksForTheAdministrator) {
    TestMachine m;
    HKEY list = OpenKey(HKEY_LOCAL_MACHINE, kUninstall, KEY_WRITE);
    ASSERT_NE(list, nullptr);
    // Works through the parent handle because KEY_WRITE includes KEY_CREATE_SUB_KEY.
    HKEY product = CreateKey(list, "Lumivane", KEY_WRITE);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(SetString(product, "DisplayName", "Lumivane"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(product, "DisplayName", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED)
        << "KEY_WRITE does not include KEY_QUERY_VALUE";
    RegCloseKey(product);
    RegCloseKey(list);
}

TEST(RegistryAccess, LimitedUserReadsButNeverWritesTheMachineHive) {
    TestMachine m("user = limited\n");
    // Reading is allowed.
    HKEY cv = OpenKey(HKEY_LOCAL_MACHINE, kCurrentVersion, KEY_READ);
    ASSERT_NE(cv, nullptr);
    // The text has 16 characters; the length of 17 takes in the terminating zero that is stored
    // with the string.
    EXPECT_EQ(GetBytes(cv, "ProgramFilesDir"), std::string("C:\\Program Files", 17));
    RegCloseKey(cv);

    // Any right that changes something is refused at open time, one by one.
    for (REGSAM right : {REGSAM(KEY_SET_VALUE), REGSAM(KEY_CREATE_SUB_KEY), REGSAM(DELETE), REGSAM(WRITE_DAC),
                         REGSAM(WRITE_OWNER), REGSAM(KEY_CREATE_LINK), REGSAM(KEY_WRITE), REGSAM(KEY_ALL_ACCESS),
                         REGSAM(GENERIC_WRITE)}) {
        SCOPED_TRACE(right);
        HKEY h = nullptr;
        // The key exists, so the requested right alone decides, both here and in the create call
        // below, which would otherwise just open it.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, right, &h), ERROR_ACCESS_DENIED);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, right, nullptr, &h, nullptr),
                  ERROR_ACCESS_DENIED);
    }
    // Creating a new key is refused even for reading; an existing one opens for reading.
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Corvandel", 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    // Zero is neither of the two disposition values, so the check below also proves that the call
    // filled it in.
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_READ, nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(h);
    // The root handle itself and HKEY_CLASSES_ROOT (machine classes) are read-only too.
    EXPECT_EQ(SetString(HKEY_LOCAL_MACHINE, "x", "y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, "x", "y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AddressBook"),
              ERROR_ACCESS_DENIED);
    // Opening the key afterwards shows that the refused delete left it in place.
    EXPECT_NE(OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AddressBook"), nullptr);

    // The user's own hive is open to them.
    HKEY own = CreateKey(HKEY_CURRENT_USER, "Software\\Corvandel\\Lumivane", 0x2001F);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(SetString(own, "ExternalThemes", "Quadrelle.lvt"), ERROR_SUCCESS);
    RegCloseKey(own);
    // Unlike the HKEY_LOCAL_MACHINE root above, this root handle accepts a value from the limited
    // user.
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "x", "y"), ERROR_SUCCESS);
}

TEST(RegistryAccess, UnopenableFaultRefusesExactlyThatKey) {
    // The open field is the status expected from both the create and the open call. The rows vary
    // the path around the faulty key: other letter case and a trailing backslash still hit it,
    // while its subkey, its parent and the same path under the other root do not.
    struct Case {
        const char* profile;
        HKEY root;
        const char* path;
        LSTATUS open;
    } cases[] = {
        {"fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n", HKEY_LOCAL_MACHINE,
         kCurrentVersion, ERROR_ACCESS_DENIED},
        {"fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n", HKEY_LOCAL_MACHINE,
         "SOFTWARE\\microsoft\\WINDOWS\\currentversion\\", ERROR_ACCESS_DENIED},
        {"fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n", HKEY_LOCAL_MACHINE,
         kUninstall, ERROR_SUCCESS},
        {"fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n", HKEY_LOCAL_MACHINE,
         "Software\\Microsoft\\Windows", ERROR_SUCCESS},
        {"fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n", HKEY_CURRENT_USER,
         kCurrentVersion, ERROR_SUCCESS},
        {"fault = registry-unopenable HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\n",
         HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", ERROR_ACCESS_DENIED},
        {"fault = registry-unopenable HKCU\\Software\\Corvandel\\Lumivane\n", HKEY_CURRENT_USER,
         "Software\\Corvandel\\Lumivane\\Sub", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + c.path);
        // The fault is part of the profile, so every row gets a machine of its own.
        TestMachine m(c.profile);
        HKEY h = nullptr;
        // Creating comes first, so that a path the machine does not have yet exists by the time
        // RegOpenKeyExA tries it.
        LSTATUS created = RegCreateKeyExA(c.root, c.path, 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr);
        EXPECT_EQ(created, c.open);
        if (h) RegCloseKey(h);
        h = nullptr;
        EXPECT_EQ(RegOpenKeyExA(c.root, c.path, 0, KEY_QUERY_VALUE, &h), c.open);
        if (h) RegCloseKey(h);
    }
    // Relative to an open parent, the same key is refused as well.
    TestMachine m("fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\n");
    // The parent is not covered by the fault and opens normally.
    HKEY windows = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows");
    HKEY h = nullptr;
    // Only the last part of the path is passed here, so the refusal must depend on the key that is
    // reached and not on the text of the argument.
    EXPECT_EQ(RegOpenKeyExA(windows, "CurrentVersion", 0, KEY_READ, &h), ERROR_ACCESS_DENIED);
    RegCloseKey(windows);
}
