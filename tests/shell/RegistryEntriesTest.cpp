// The registry stage: the per-user "ExternalThemes" default, written only when absent, and the
// Uninstall entry, whose three values are always replaced; keys, rights, order and closes seen
// through the trace; nothing shown and nothing raised whatever the registry refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "com/TraceArgs.h"
#include "driver/InstallState.h"
#include "shell/RegistryEntries.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

const char kProductKey[] = "Software\\Corvandel\\Lumivane";
const char kUninstallList[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The list's path with the product's subkey added. The stage reaches it in two steps, opening the
// list and creating the subkey, while the tests read it by the full path.
const char kUninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";

// Starts out as a value that does not exist. The status is part of the comparison, so a missing
// value never equals an empty one, and the type counts as much as the bytes.
struct Value {
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::string data;
    bool operator==(const Value& o) const { return status == o.status && type == o.type && data == o.data; }
};

// Lets googletest print both sides of a failed comparison; the byte count shows a missing or extra
// NUL that the text would hide.
std::ostream& operator<<(std::ostream& os, const Value& v) {
    return os << "{status " << v.status << ", type " << v.type << ", " << v.data.size() << " bytes \"" << v.data << "\"}";
}

// A missing key and a missing value both end as ERROR_FILE_NOT_FOUND, from the open or from the
// query, so callers can test for absence without knowing which one is lacking.
Value ReadValue(HKEY hive, const char* key, const char* name) {
    Value v;
    HKEY k = nullptr;
    v.status = RegOpenKeyExA(hive, key, 0, KEY_QUERY_VALUE, &k);
    if (v.status != ERROR_SUCCESS) return v;
    std::string buffer(4096, '\0');
    // Holds the buffer's capacity going in and the stored byte count coming out. A value above
    // 4096 bytes would fail the query and leave data empty, with the reason in status.
    DWORD size = DWORD(buffer.size());
    v.status = RegQueryValueExA(k, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // Cut to the stored length and not at the first NUL, so a string keeps its terminator and
    // binary data stays whole.
    if (v.status == ERROR_SUCCESS) v.data = buffer.substr(0, size);
    RegCloseKey(k);
    return v;
}

// The value as the stage should store it, terminator included: Sz("Lumivane") holds 9 bytes.
Value Sz(const std::string& text) { return Value{ERROR_SUCCESS, REG_SZ, text + std::string(1, '\0')}; }

// Stores the bytes exactly as given and adds no NUL, so a test can also plant an empty or
// unterminated string. Like ReadValue it uses the registry functions that the trace records, which
// is why tests that look at single calls clear the trace after the setup.
void PutValue(HKEY hive, const char* key, const char* name, DWORD type, const std::string& data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(hive, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The handle in decimal, the form in which the trace writes it.
std::string HandleText(HKEY h) { return std::to_string(reinterpret_cast<uintptr_t>(h)); }

// The registry calls of the stage, read from the trace.
std::vector<TraceCall> RegistryCalls(const TestMachine& m) { return CallsWithPrefix(m.TraceLines(), "Reg"); }

// Every key the stage opened or created is closed exactly once, and nothing else is closed.
void ExpectEveryKeyClosedOnce(const std::vector<TraceCall>& calls) {
    // Handles are kept with their repeats: a key closed twice, or a close without a matching open,
    // makes the two lists differ.
    std::vector<std::string> opened, closed;
    for (const auto& c : calls) {
        // Argument 4 of an open and argument 7 of a create are where the new handle comes back.
        // Refused calls, with a result other than 0, gave no handle and are left out.
        if (c.fn == "RegOpenKeyExA" && c.ret == "0") opened.push_back(c.args[4]);
        if (c.fn == "RegCreateKeyExA" && c.ret == "0") opened.push_back(c.args[7]);
        if (c.fn == "RegCloseKey") closed.push_back(c.args[0]);
    }
    // Keys may be closed in another order than they were opened, so only the sorted lists are
    // compared.
    std::sort(opened.begin(), opened.end());
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(opened, closed);
}

// Holds no machine: each test builds its own TestMachine, because some need a profile text, and
// then calls Prepare.
class RegistryEntries : public ::testing::Test {
protected:
    // InstallState is shared by the whole process, so what an earlier test left is reset first.
    // Both folders end in a backslash, as the expected "C:\\WINDOWS\\lvuninst.exe" shows.
    void Prepare() {
        ResetInstallState();
        InstallState.ChosenFolder = "C:\\Program Files\\Corvandel\\Lumivane\\";
        InstallState.WindowsDir = "C:\\WINDOWS\\";
    }
};

}  // namespace

TEST_F(RegistryEntries, FirstInstallWritesBothEntriesInOrderAndClosesEveryKey) {
    TestMachine m;
    Prepare();
    ASSERT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes").status, ERROR_FILE_NOT_FOUND);
    // Drops the calls made by ReadValue above, so that index 0 below is the stage's own first
    // call.
    m.ClearTrace();
    WriteRegistryEntries();

    const auto calls = RegistryCalls(m);
    std::vector<std::string> fns;
    for (const auto& c : calls) fns.push_back(c.fn);
    // Fatal, because the checks below use fixed positions up to calls[10]; they hold only for
    // exactly these 11 calls in this order.
    ASSERT_EQ(fns, (std::vector<std::string>{"RegCreateKeyExA", "RegQueryValueExA", "RegSetValueExA", "RegCloseKey",
                                             "RegOpenKeyExA", "RegCreateKeyExA", "RegSetValueExA", "RegSetValueExA",
                                             "RegSetValueExA", "RegCloseKey", "RegCloseKey"}));
    // The product settings key: created under HKEY_CURRENT_USER, non-volatile, read and write.
    EXPECT_EQ(calls[0].args[0], HandleText(HKEY_CURRENT_USER));
    EXPECT_EQ(calls[0].args[1], kProductKey);
    EXPECT_EQ(calls[0].args[4], "0");
    // KEY_READ (0x20019) combined with KEY_WRITE (0x20006) gives 0x2001F. Reading is needed for
    // the query that decides whether the default is written.
    EXPECT_EQ(calls[0].args[5], std::to_string(0x2001F));
    // The handle the create returned; the later calls must name it, which ties them to this key
    // and not just to the right function.
    const std::string productKey = calls[0].args[7];
    EXPECT_EQ(calls[1].args[0], productKey);
    EXPECT_EQ(calls[1].args[1], "ExternalThemes");
    EXPECT_EQ(calls[2].args[1], "ExternalThemes");
    EXPECT_EQ(calls[2].args[5], "14");  // "Quadrelle.lvt" and its NUL
    EXPECT_EQ(calls[3].args[0], productKey);
    // The Uninstall list: opened only, for writing; the product's subkey created below it.
    EXPECT_EQ(calls[4].args[0], HandleText(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(calls[4].args[1], kUninstallList);
    EXPECT_EQ(calls[4].args[3], std::to_string(KEY_WRITE));
    const std::string listKey = calls[4].args[4];
    EXPECT_EQ(calls[5].args[0], listKey);
    EXPECT_EQ(calls[5].args[1], "Lumivane");
    EXPECT_EQ(calls[5].args[4], "0");
    EXPECT_EQ(calls[5].args[5], std::to_string(KEY_WRITE));
    const std::string entryKey = calls[5].args[7];
    EXPECT_EQ(calls[6].args[1], "DisplayName");
    EXPECT_EQ(calls[7].args[1], "UninstallString");
    EXPECT_EQ(calls[8].args[1], "InstallationDirectory");
    for (int i = 6; i <= 8; ++i) {
        EXPECT_EQ(calls[i].args[0], entryKey);
        EXPECT_EQ(calls[i].args[3], std::to_string(REG_SZ));
        // Argument 4 is the text without its terminator and argument 5 the byte count, so
        // "Lumivane" with 8 characters must be stored as 9 bytes.
        EXPECT_EQ(calls[i].args[5], std::to_string(calls[i].args[4].size() + 1));  // stored with its NUL
    }
    EXPECT_EQ(calls[9].args[0], entryKey);  // the subkey first, then the list
    EXPECT_EQ(calls[10].args[0], listKey);
    ExpectEveryKeyClosedOnce(calls);

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), Sz("Quadrelle.lvt"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName"), Sz("Lumivane"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString"), Sz("C:\\WINDOWS\\lvuninst.exe"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "InstallationDirectory"),
              Sz("C:\\Program Files\\Corvandel\\Lumivane\\"));
    EXPECT_TRUE(m.TraceCalls("MessageBoxA").empty());
}

struct ExistingThemeCase {
    const char* name;
    DWORD type;
    std::string data;
};
// googletest finds this by its name and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const ExistingThemeCase& c, std::ostream* os) { *os << c.name; }

class RegistryExistingTheme : public RegistryEntries, public ::testing::WithParamInterface<ExistingThemeCase> {};

// Whatever the user has as "ExternalThemes" stays, and so do the key's other values.
TEST_P(RegistryExistingTheme, IsLeftUnchanged) {
    const ExistingThemeCase& c = GetParam();
    TestMachine m;
    Prepare();
    PutValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes", c.type, c.data);
    // A second value in the same key, with a NUL inside, hence the explicit length of 4. It would
    // be lost if the stage emptied or recreated the key.
    PutValue(HKEY_CURRENT_USER, kProductKey, "WindowPlacement", REG_BINARY, std::string("\x01\x02\x00\x03", 4));
    const Value before = ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes");
    const Value otherBefore = ReadValue(HKEY_CURRENT_USER, kProductKey, "WindowPlacement");
    // Without this check a failed setup would go unnoticed: two reads of a missing value are equal
    // as well.
    ASSERT_EQ(before.status, ERROR_SUCCESS);
    m.ClearTrace();

    WriteRegistryEntries();

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), before);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "WindowPlacement"), otherBefore);
    // Comparing values cannot reveal a write of the same bytes, so the trace is searched for any
    // attempt to set this name.
    for (const auto& call : CallsWithPrefix(m.TraceLines(), "RegSetValueExA"))
        EXPECT_NE(call.args[1], "ExternalThemes");
    ExpectEveryKeyClosedOnce(RegistryCalls(m));
}

// What counts is that the value exists, not its type or content: a string with no bytes at all and
// a DWORD stay as they are. The long strings take 260 and 401 bytes with their NUL, so the length
// must not matter either.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryExistingTheme,
    ::testing::Values(ExistingThemeCase{"OwnTheme", REG_SZ, std::string("Mine.lvt\0", 9)},
                      ExistingThemeCase{"EmptyString", REG_SZ, std::string(1, '\0')},
                      ExistingThemeCase{"NoDataAtAll", REG_SZ, ""},
                      ExistingThemeCase{"Dword", REG_DWORD, std::string("\x07\x00\x00\x00", 4)},
                      ExistingThemeCase{"Exactly260Bytes", REG_SZ, std::string(259, 't') + std::string(1, '\0')},
                      ExistingThemeCase{"LongerThanTheProbe", REG_SZ, std::string(400, 'L') + std::string(1, '\0')}),
    [](const ::testing::TestParamInfo<ExistingThemeCase>& info) { return std::string(info.param.name); });

TEST_F(RegistryEntries, ExistingUninstallEntryGetsItsThreeValuesReplacedAndKeepsTheRest) {
    TestMachine m;
    Prepare();
    // Set after Prepare, which would overwrite it, and different from the usual folder, so the
    // directory written must come from the current state.
    InstallState.ChosenFolder = "D:\\Apps\\Corvandel\\Lumivane\\";
    PutValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName", REG_SZ, std::string("Old name\0", 9));
    // Planted with another type: the expected Sz value includes REG_SZ, so replacing only the text
    // would not be enough.
    PutValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString", REG_EXPAND_SZ, std::string("%WINDIR%\\old.exe\0", 17));
    PutValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "InstallationDirectory", REG_SZ, std::string("C:\\Old\\\0", 8));
    // This value and EstimatedSize are not among the three the stage writes; they would vanish if
    // it deleted the entry and made it anew.
    PutValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "Publisher", REG_SZ, std::string("Corvandel\0", 10));
    PutValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "EstimatedSize", REG_DWORD, std::string("\x10\x27\x00\x00", 4));
    const Value publisher = ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "Publisher");
    const Value size = ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "EstimatedSize");

    WriteRegistryEntries();

    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName"), Sz("Lumivane"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "UninstallString"), Sz("C:\\WINDOWS\\lvuninst.exe"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "InstallationDirectory"),
              Sz("D:\\Apps\\Corvandel\\Lumivane\\"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "Publisher"), publisher);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "EstimatedSize"), size);
}

TEST_F(RegistryEntries, LimitedUserGetsThePerUserValueAndNoUninstallEntry) {
    TestMachine m("user = limited\n");
    Prepare();
    m.ClearTrace();
    WriteRegistryEntries();
    const auto calls = RegistryCalls(m);

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes"), Sz("Quadrelle.lvt"));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName").status, ERROR_FILE_NOT_FOUND);
    // Four calls for the product key and then the refused open. Nothing may follow it: no subkey
    // is created and no handle closed.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4].fn, "RegOpenKeyExA");
    EXPECT_EQ(calls[4].ret, std::to_string(ERROR_ACCESS_DENIED));
    ExpectEveryKeyClosedOnce(calls);  // the refused key is never closed
    EXPECT_TRUE(m.TraceCalls("MessageBoxA").empty());
}

// The profile is the text the TestMachine is built from; the two flags tell which of the two
// entries must still exist afterwards.
struct RefusedKeyCase {
    const char* name;
    const char* profile;
    bool themeWritten;
    bool entryWritten;
};
void PrintTo(const RefusedKeyCase& c, std::ostream* os) { *os << c.name; }

class RegistryRefusedKey : public RegistryEntries, public ::testing::WithParamInterface<RefusedKeyCase> {};

// A key that cannot be opened costs only what lies under it; every opened key is still closed.
TEST_P(RegistryRefusedKey, SkipsWhatLiesUnderIt) {
    const RefusedKeyCase& c = GetParam();
    TestMachine m(c.profile);
    Prepare();
    m.ClearTrace();
    WriteRegistryEntries();
    ExpectEveryKeyClosedOnce(RegistryCalls(m));
    // Anything but success counts as not written, so the check does not depend on which error a
    // refused key gives.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kProductKey, "ExternalThemes").status == ERROR_SUCCESS, c.themeWritten);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, "DisplayName").status == ERROR_SUCCESS, c.entryWritten);
}

// The last two cases both lose the Uninstall entry but at different steps. With ProductSubkey the
// list is already open when the subkey is refused, so its handle still has to be closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryRefusedKey,
    ::testing::Values(
        RefusedKeyCase{"ProductKey", "fault = registry-unopenable HKCU\\Software\\Corvandel\\Lumivane\n", false, true},
        RefusedKeyCase{"UninstallList",
                       "fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\n",
                       true, false},
        RefusedKeyCase{"ProductSubkey",
                       "fault = registry-unopenable HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane\n",
                       true, false}),
    [](const ::testing::TestParamInfo<RefusedKeyCase>& info) { return std::string(info.param.name); });
