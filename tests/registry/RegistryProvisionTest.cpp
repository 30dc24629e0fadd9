// The registry of a fresh machine: the values the installer and other programs read.
#include <gtest/gtest.h>

#include "RegistryHelpers.h"
#include "host/machine.h"
#include "support/TestMachine.h"

using namespace lvtest;
using namespace regtest;
using w32::Machine;

// Shell Folders rows hold resolved paths taken from Machine, while User Shell Folders rows hold
// %USERPROFILE% text, so a query has to hand back REG_EXPAND_SZ data unexpanded.
TEST(RegistryProvision, FreshMachineHasTheWindowsValues) {
    TestMachine m;
    const std::string startMenu = std::string(Machine::ProfileDir()) + "\\Start Menu";
    struct Case {
        HKEY root;
        const char* key;
        const char* name;
        DWORD type;
        std::string text;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", REG_SZ, "C:\\Program Files"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", REG_SZ,
         "C:\\Program Files\\Common Files"},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs", REG_SZ,
         Machine::ProgramsDir()},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Startup", REG_SZ,
         Machine::StartupDir()},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop", REG_SZ,
         Machine::DesktopDir()},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Start Menu", REG_SZ,
         startMenu},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "Programs",
         REG_EXPAND_SZ, "%USERPROFILE%\\Start Menu\\Programs"},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "Startup",
         REG_EXPAND_SZ, "%USERPROFILE%\\Start Menu\\Programs\\Startup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = OpenKey(c.root, c.key, KEY_QUERY_VALUE);
        ASSERT_NE(key, nullptr);
        std::string got;
        DWORD type = 0;
        // The type is fetched along with the bytes because the bytes alone cannot tell REG_SZ from
        // REG_EXPAND_SZ.
        ASSERT_EQ(GetBytes(key, c.name, got, &type), ERROR_SUCCESS);
        // One NUL is expected after the text: "C:\Program Files" has 16 characters, so 17 bytes
        // must come back.
        EXPECT_EQ(got, c.text + '\0') << "strings are stored with their NUL";
        EXPECT_EQ(type, c.type);
        RegCloseKey(key);
    }
    // OpenKey does not create keys, so a null handle here means that the key is absent or that
    // write access was refused.
    HKEY uninstall = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", KEY_WRITE);
    EXPECT_NE(uninstall, nullptr) << "the Uninstall list exists and the administrator may write it";
    RegCloseKey(uninstall);
}

TEST(RegistryProvision, ReopeningAMachineKeepsItsChanges) {
    TestMachine m;
    HKEY key = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KEY_SET_VALUE);
    // The value overwritten is one that a fresh machine is given, so filling in the defaults again
    // on reopening would bring back "C:\Program Files" and fail the test.
    ASSERT_EQ(SetString(key, "ProgramFilesDir", "D:\\Apps"), ERROR_SUCCESS);
    RegCloseKey(key);
    Machine::Reset();
    Machine::Get();
    // The old handle was closed before the reset; the value is read through a handle opened on the
    // reopened machine.
    key = OpenKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", KEY_QUERY_VALUE);
    // The count of 8 takes in the literal's own NUL after the 7 characters of D:\Apps.
    EXPECT_EQ(GetBytes(key, "ProgramFilesDir"), std::string("D:\\Apps", 8));
    RegCloseKey(key);
}
