// The shell link object's files: what IPersistFile::Save writes, read back byte by byte and by
// lnkinfo, and how a save fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "com/LnkInfo.h"
#include "host/codepage.h"
#include "support/TestMachine.h"
#include "w32/windows.h"
#include "rtl/little_endian.h"

using namespace lvtest;

namespace {

// A COM apartment and a fresh shell link object for one test.
class ShellLinkFile : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. CoInitialize gives S_FALSE when
    // the thread already has COM, so an apartment left open by an earlier test fails here too.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // Makes a link with the given target and description and saves it under the path.
    HRESULT SaveLink(const std::string& target, const std::string& description, const std::u16string& linkPath) {
        IShellLinkA* link = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                      reinterpret_cast<void**>(&link));
        if (FAILED(hr)) return hr;
        // IShellLinkA takes the target and description as ANSI strings, while Save below takes the
        // link's own path as UTF-16.
        link->SetPath(target.c_str());
        link->SetDescription(description.c_str());
        IPersistFile* file = nullptr;
        // A successful query adds a reference, so file and link are each released. On failure hr
        // carries the error to the caller and only link is left to release.
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(linkPath.c_str(), TRUE);
            file->Release();
        }
        link->Release();
        return hr;
    }
};


}  // namespace


TEST_F(ShellLinkFile, RecordsAnExistingTargetInHeaderAndLinkInfo) {
    TestMachine m;
    ASSERT_TRUE(LnkInfoInstalled()) << "lnkinfo is missing: install the Debian package liblnk-utils";
    MakeDirs(m.Host("C:\\Program Files\\Corvandel\\Lumivane"));
    // Five bytes of content, so that the size field and lnkinfo's file size have a known value to
    // match.
    WriteFile(m.Host("C:\\Program Files\\Corvandel\\Lumivane\\lv.exe"), "12345");
    ASSERT_EQ(SaveLink("C:\\Program Files\\Corvandel\\Lumivane\\lv.exe", "Lumivane", u"C:\\Lumivane.lnk"), S_OK);

    std::string b = ReadFile(m.Host("C:\\Lumivane.lnk"));
    // The fixed header is 0x4C (76) bytes long; a shorter file has to stop the test before the
    // reads below run past its end.
    ASSERT_GE(b.size(), 0x4Cu);
    EXPECT_EQ(le::Get32(b.data() + 0), 0x4Cu);
    // The class identifier as it lies in the file: the first three fields are little endian, so
    // 00021401 starts with the byte 01.
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(std::memcmp(b.data() + 4, clsid, 16), 0);
    // 0x86 is 0x80 + 0x04 + 0x02. Bit 0x01 is clear, so no item ID list stands between the header
    // and the link info.
    EXPECT_EQ(le::Get32(b.data() + 20), 0x86u);          // HasLinkInfo | HasName | IsUnicode
    EXPECT_EQ(le::Get32(b.data() + 24), 0x20u);          // the target's attributes: an ordinary file
    // The write time is a 64-bit FILETIME stored as two halves at 44 and 48; joining them with OR
    // accepts any time but zero.
    EXPECT_NE(le::Get32(b.data() + 44) | le::Get32(b.data() + 48), 0u);  // its write time
    EXPECT_EQ(le::Get32(b.data() + 52), 5u);             // its size
    EXPECT_EQ(le::Get32(b.data() + 56), 0u);             // icon index
    EXPECT_EQ(le::Get32(b.data() + 60), 1u);             // SW_SHOWNORMAL
    EXPECT_EQ(b[64] | b[65], 0);             // no hot key
    EXPECT_EQ(le::Get32(b.data() + b.size() - 4), 0u);   // the terminal block ends the file

    LnkInfoResult r = LnkInfo(m.Host("C:\\Lumivane.lnk"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.localPath, "C:\\Program Files\\Corvandel\\Lumivane\\lv.exe") << r.output;
    EXPECT_EQ(r.description, "Lumivane") << r.output;
    EXPECT_EQ(r.driveType, "Fixed (3)") << r.output;
    EXPECT_EQ(r.fileSize, "5 bytes") << r.output;
}

TEST_F(ShellLinkFile, LinksToAMissingTargetWithoutItsFacts) {
    TestMachine m;
    ASSERT_EQ(SaveLink("D:\\nowhere\\lv.exe", "Gone", u"C:\\Gone.lnk"), S_OK);
    std::string b = ReadFile(m.Host("C:\\Gone.lnk"));
    ASSERT_GE(b.size(), 0x4Cu);
    // The steps 24, 28, ... 52 cover the attributes, the three 8-byte times and the size, so every
    // fact that would come from the target must be zero. The save itself still succeeds and keeps
    // the path.
    for (size_t at = 24; at < 56; at += 4) EXPECT_EQ(le::Get32(b.data() + at), 0u) << "offset " << at;
    LnkInfoResult r = LnkInfo(m.Host("C:\\Gone.lnk"));
    EXPECT_EQ(r.localPath, "D:\\nowhere\\lv.exe") << r.output;
    EXPECT_EQ(r.description, "Gone") << r.output;
}

TEST_F(ShellLinkFile, SavingAgainReplacesTheLinkAndLeavesNothingElse) {
    TestMachine m;
    const std::string folder = m.Host("C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup");
    // The test does not make this folder, and a save into a missing one fails (see FolderMissing
    // below), so the machine has to come with it.
    const std::u16string link = u"C:\\Documents and Settings\\User\\Start Menu\\Programs\\Startup\\Lumivane.lnk";
    ASSERT_EQ(SaveLink("C:\\Old\\lv.exe", "Old", link), S_OK);
    // A second link object does this save, so the replacement rests on the file alone and not on
    // anything the first object remembered.
    ASSERT_EQ(SaveLink("C:\\New\\lv.exe", "New", link), S_OK);
    // The whole listing is compared, so a leftover temporary file fails the test as surely as a
    // second link would.
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"Lumivane.lnk"});
    LnkInfoResult r = LnkInfo(folder + "/Lumivane.lnk");
    EXPECT_EQ(r.localPath, "C:\\New\\lv.exe") << r.output;
    EXPECT_EQ(r.description, "New") << r.output;
}

// One failing save: the machine profile that sets the scene, the path to save to and the exact
// error expected.
struct FailedSaveCase {
    const char* name;
    const char* profile;
    std::u16string linkPath;
    HRESULT expected;
};
// Without this overload googletest would print a failing parameter as raw bytes.
void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.name; }

// The fixture supplies SaveLink and the apartment, and WithParamInterface adds only GetParam.
// TestWithParam would bring in a second ::testing::Test base.
class ShellLinkFailedSave : public ShellLinkFile, public ::testing::WithParamInterface<FailedSaveCase> {};

// A save that cannot be completed reports an error and leaves the folder as it was: no new
// file, no temporary file, and an older link at that name untouched.
TEST_P(ShellLinkFailedSave, ReportsAnErrorAndLeavesTheFolderAsItWas) {
    const FailedSaveCase& c = GetParam();
    TestMachine m(c.profile);
    MakeDirs(m.Host("C:\\Links\\Lumivane.lnk\\inside"));  // a folder where a link should go
    WriteFile(m.Host("C:\\Links\\Old.lnk"), "an older link");
    // Taken after the setup, so it holds both Lumivane.lnk, the folder, and Old.lnk.
    std::vector<std::string> before = NamesIn(m.Host("C:\\Links"));

    EXPECT_EQ(SaveLink("C:\\Program Files\\lv.exe", "Lumivane", c.linkPath), c.expected);
    EXPECT_EQ(NamesIn(m.Host("C:\\Links")), before);
    // In the DiskFull case Old.lnk is itself the file being saved to, so this shows that a save
    // that fails part way has not cut the older link short. In the other cases it is a bystander.
    EXPECT_EQ(ReadFile(m.Host("C:\\Links\\Old.lnk")), "an older link");
}

// HRESULT_FROM_WIN32 puts the Win32 code under 0x80070000, so ERROR_INVALID_NAME (123) is expected
// as 0x8007007B. The case names become part of the test names and so must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinkFailedSave,
    ::testing::Values(
        FailedSaveCase{"FolderMissing", "", u"C:\\Links\\Missing\\Lumivane.lnk", STG_E_PATHNOTFOUND},
        FailedSaveCase{"DriveMissing", "", u"Q:\\Lumivane.lnk", STG_E_PATHNOTFOUND},
        FailedSaveCase{"NameIsAFolder", "", u"C:\\Links\\Lumivane.lnk", E_ACCESSDENIED},
        FailedSaveCase{"InvalidName", "", u"C:\\Links\\Lumi|vane.lnk", HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
        FailedSaveCase{"DiskFull", "fault = disk-full-after 40\n", u"C:\\Links\\Old.lnk", STG_E_MEDIUMFULL},
        FailedSaveCase{"NotInTheCodePage", "", u"C:\\Links\\\u6F22.lnk", HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)}),
    [](const ::testing::TestParamInfo<FailedSaveCase>& info) { return std::string(info.param.name); });

TEST_F(ShellLinkFile, RemembersTheFileItWasSavedTo) {
    TestMachine m;
    IShellLinkA* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                               reinterpret_cast<void**>(&link)), S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);

    LPOLESTR cur = nullptr;
    // With no current file, GetCurFile answers S_FALSE but still hands out a string, the default
    // prompt, which the caller has to free as well.
    EXPECT_EQ(file->GetCurFile(&cur), S_FALSE);
    EXPECT_EQ(std::u16string(cur), u"*.lnk");
    CoTaskMemFree(cur);
    // A null path means the current file, and there is none yet.
    EXPECT_EQ(file->Save(nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(file->IsDirty(), S_FALSE);

    link->SetPath("C:\\lv.exe");
    EXPECT_EQ(file->IsDirty(), S_OK);
    ASSERT_EQ(file->Save(u"C:\\Copy.lnk", FALSE), S_OK);  // a copy: neither remembered nor clean
    EXPECT_EQ(file->IsDirty(), S_OK);
    // Still refused: the copy did not become the current file.
    EXPECT_EQ(file->Save(nullptr, TRUE), E_INVALIDARG);
    // TRUE makes this path the current file and clears the dirty state, which the next checks
    // confirm.
    ASSERT_EQ(file->Save(u"C:\\Mine.lnk", TRUE), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    ASSERT_EQ(file->GetCurFile(&cur), S_OK);
    EXPECT_EQ(std::u16string(cur), u"C:\\Mine.lnk");
    CoTaskMemFree(cur);

    link->SetDescription("Again");
    // The null path now resolves to C:\Mine.lnk, so the new description must turn up there.
    ASSERT_EQ(file->Save(nullptr, TRUE), S_OK);
    EXPECT_EQ(LnkInfo(m.Host("C:\\Mine.lnk")).description, "Again");
    EXPECT_TRUE(FileExists(m.Host("C:\\Copy.lnk")));
    file->Release();
    // Both pointers belong to one object with one reference count, so zero comes back only because
    // file was released first; any other result means a leaked reference.
    EXPECT_EQ(link->Release(), 0u);
}

TEST_F(ShellLinkFile, OtherPropertiesKeepTheirDefaults) {
    TestMachine m;
    IShellLinkA* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                               reinterpret_cast<void**>(&link)), S_OK);
    // The "x" shows that GetPath really writes an empty string when there is no target. The
    // starting values of icon, show and key differ from the defaults for the same reason.
    char text[MAX_PATH] = "x";
    EXPECT_EQ(link->GetPath(text, MAX_PATH, nullptr, 0), S_FALSE);  // no target yet
    EXPECT_STREQ(text, "");
    EXPECT_EQ(link->SetPath(nullptr), E_INVALIDARG);
    EXPECT_EQ(link->GetArguments(text, MAX_PATH), S_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(link->GetWorkingDirectory(text, MAX_PATH), S_OK);
    EXPECT_STREQ(text, "");
    int icon = 7, show = 0;
    EXPECT_EQ(link->GetIconLocation(text, MAX_PATH, &icon), S_OK);
    EXPECT_EQ(icon, 0);
    EXPECT_EQ(link->GetShowCmd(&show), S_OK);
    EXPECT_EQ(show, SW_SHOWNORMAL);
    WORD key = 1;
    EXPECT_EQ(link->GetHotkey(&key), S_OK);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(link->SetArguments("/x"), E_NOTIMPL);
    EXPECT_EQ(link->SetIconLocation("C:\\a.ico", 1), E_NOTIMPL);

    // The target is kept as a full path: separators and "." and ".." are folded away.
    ASSERT_EQ(link->SetPath("C:\\Program Files\\.\\Old\\..\\Corvandel/lv.exe"), S_OK);
    EXPECT_EQ(link->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    // The "." drops out, "Old" and ".." cancel each other, and the forward slash becomes a
    // backslash.
    EXPECT_STREQ(text, "C:\\Program Files\\Corvandel\\lv.exe");
    // The size counts the terminator: 8 leaves room for the 7 characters of "C:\Prog". The cut is
    // not reported, as the result is still S_OK.
    EXPECT_EQ(link->GetPath(text, 8, nullptr, 0), S_OK);  // cut to the buffer, terminated
    EXPECT_STREQ(text, "C:\\Prog");
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    ASSERT_EQ(link->SetPath("sub\\lv.exe"), S_OK);
    link->GetPath(text, MAX_PATH, nullptr, 0);
    std::string base = cwd;
    // A drive root such as "C:\" already ends in a backslash, other folders do not; adding one
    // blindly would double it at the root.
    if (base.back() != '\\') base += "\\";
    EXPECT_EQ(std::string(text), base + "sub\\lv.exe");

    ASSERT_EQ(link->SetDescription("Read Me"), S_OK);
    EXPECT_EQ(link->GetDescription(text, MAX_PATH), S_OK);
    EXPECT_STREQ(text, "Read Me");
    EXPECT_EQ(link->Release(), 0u);
}

// profile and lnkinfoCodePage must name the same code page, one for the machine and one for the
// parser, or the ANSI strings would be read wrongly.
struct CodePageCase {
    const char* name;
    const char* profile;
    const char* lnkinfoCodePage;
    std::string folderUtf8;  // a folder name outside ASCII, representable in the code page
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class ShellLinkCodePage : public ShellLinkFile, public ::testing::WithParamInterface<CodePageCase> {};

// A link path outside ASCII is saved under its UTF-16 form through the machine's code page, and
// the target path and description outside ASCII read back the same in an independent parser.
TEST_P(ShellLinkCodePage, KeepsNamesOutsideAscii) {
    const CodePageCase& c = GetParam();
    TestMachine m(c.profile);
    // No code page is passed, so the conversion depends on the machine's and has to come after m
    // is made.
    const std::string folderAnsi = w32::Utf8ToAnsi(c.folderUtf8);
    // The folder is made from the host side, where names are UTF-8 and drive_c stands for C:.
    MakeDirs(m.Root() + "/drive_c/" + c.folderUtf8);
    const std::u16string link = u"C:\\" + w32::Utf8ToUtf16(c.folderUtf8) + u"\\" + w32::Utf8ToUtf16(c.folderUtf8) + u".lnk";
    ASSERT_EQ(SaveLink("C:\\" + folderAnsi + "\\lv.exe", folderAnsi, link), S_OK);

    const std::string host = m.Root() + "/drive_c/" + c.folderUtf8 + "/" + c.folderUtf8 + ".lnk";
    ASSERT_TRUE(FileExists(host));
    LnkInfoResult r = LnkInfo(host, c.lnkinfoCodePage);
    // lnkinfo runs in a UTF-8 locale, so its output is compared with the UTF-8 name and not the
    // ANSI one that was passed in.
    EXPECT_EQ(r.localPath, "C:\\" + c.folderUtf8 + "\\lv.exe") << r.output;
    EXPECT_EQ(r.description, c.folderUtf8) << r.output;

    // The ANSI base path is in the machine's code page; the UTF-16 one travels beside it.
    std::string b = ReadFile(host);
    // The link info follows the header directly, as these links carry no item ID list.
    size_t info = 0x4C;
    // A link info header of 0x24 bytes has room for the offsets of the UTF-16 strings; the plain
    // one is 0x1C.
    EXPECT_EQ(le::Get32(b.data() + info + 4), 0x24u);
    // The offset at 16 counts from the start of the link info, not of the file. The string is
    // built up to its zero terminator.
    std::string basePath(b.data() + info + le::Get32(b.data() + info + 16));
    EXPECT_EQ(basePath, "C:\\" + folderAnsi + "\\lv.exe");
}

// The literal is split before "bersicht" because a \x escape takes every hex digit that follows,
// and "b" and "e" are hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinkCodePage,
    ::testing::Values(CodePageCase{"Cp1252", "", "windows-1252", "Lumiv\xC3\xA4ne \xC3\x9C" "bersicht"},
                      CodePageCase{"Cp932", "codepage = 932\n", "windows-932",
                                   "\xE3\x83\xAB\xE3\x83\x9F\xE3\x83\xB4\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\x8C \xE8\xA1\xA8"}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });
