// Finding resources: names and types by id, "#id" or string without regard to case, the errors
// of a failed lookup, the payload through the installer's resource stream, data modules, the
// program's own module, the trace of every call, and the pages a reader hands back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ResourceFiles.h"
#include "kernel32/resources_format.h"
#include "payload/Streams.h"
#include "w32/windows.h"

namespace {

class FindResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(restest::SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    lvtest::TestMachine machine_;
    HMODULE module_ = nullptr;
};

struct Lookup {
    LPCSTR name;
    LPCSTR type;
};

TEST_F(FindResourceTest, NamesAndTypesMatchWithoutRegardToCase) {
    const Lookup lookups[] = {
        {"DialogBoxWellcome", RT_DIALOG},  {"DIALOGBOXWELLCOME", RT_DIALOG}, {"dialogboxwellcome", RT_DIALOG},
        {"DialogBoxWellcome", "#5"},       {"DialogBoxProgress", RT_DIALOG}, {"InstallationData", RT_RCDATA},
        {"installationdata", "#10"},       {"SetupIcon", RT_GROUP_ICON},     {"MainIcon", RT_GROUP_ICON},
        {MAKEINTRESOURCEA(1), RT_ICON},    {"#2", RT_ICON},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(IS_INTRESOURCE(l.name) ? std::to_string(uintptr_t(l.name)) : std::string(l.name));
        EXPECT_NE(FindResourceA(module_, l.name, l.type), nullptr);
    }
    // One resource, however it is named.
    EXPECT_EQ(FindResourceA(module_, "dialogBOXprogress", RT_DIALOG),
              FindResourceA(module_, "DialogBoxProgress", "#5"));
}

TEST_F(FindResourceTest, AFailedLookupSaysWhatWasMissing) {
    struct Case {
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    } cases[] = {
        {"NoSuchDialog", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"DialogBoxWellcome", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},  // right name, wrong type
        {MAKEINTRESOURCEA(99), RT_ICON, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"InstallationData", RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"InstallationData", "NOSUCHTYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"#", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module_, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x12340000), "InstallationData", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FindResourceTest, PayloadIsTheBuiltPayloadFileMappedInPlace) {
    std::string expected = lvtest::ReadFile(restest::PayloadPath());
    ASSERT_GE(expected.size(), 6u);
    HRSRC info = FindResourceA(module_, "InstallationData", RT_RCDATA);
    ASSERT_NE(info, nullptr);
    HGLOBAL data = LoadResource(module_, info);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(SizeofResource(module_, info), expected.size());
    const void* bytes = LockResource(data);
    EXPECT_EQ(bytes, data);
    EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0);
    EXPECT_FALSE(FreeResource(data));

    // The installer's stream over the same resource reads the header the payload file has.
    TResourceStream stream(module_, "InstallationData", RT_RCDATA);
    EXPECT_EQ(size_t(stream.Size()), expected.size());
    uint8_t header[6];
    ASSERT_EQ(stream.Read(header, 6), 6);
    EXPECT_EQ(std::memcmp(header, expected.data(), 6), 0);
}

TEST(ResourcePagesTest, PagesHandedBackReadTheSameBytesAndOtherMemoryIsKept) {
    lvtest::TestMachine machine;
    restest::Scratch scratch;
    // A resource of several MiB, so that the stream hands pages back as it reads.
    std::string content(5u << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& c : content) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
    }
    std::string path = scratch / "big.res";
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<w32::res::Source> sources;
        sources.push_back(w32::res::Source::Bytes(w32::res::ResKey::Id(10), w32::res::ResKey::Name("BIG"), content));
        ASSERT_EQ(w32::res::WriteSection(fd, 0, std::move(sources)), "");
        ::close(fd);
    }
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);

    // Forward in small steps with a step back now and then, as the extraction reads: every byte
    // comes out as it is in the file, the pages behind having been handed back on the way.
    TResourceStream stream(module, "BIG", RT_RCDATA);
    std::string read;
    std::vector<char> buffer(4096);
    size_t nextStepBack = 1u << 20;
    for (int32_t n; (n = stream.Read(buffer.data(), int32_t(buffer.size()))) > 0;) {
        read.append(buffer.data(), size_t(n));
        if (read.size() >= nextStepBack) {
            stream.SetPosition(stream.Position() - 60000);
            read.resize(read.size() - 60000);
            nextStepBack += 1u << 20;
        }
    }
    EXPECT_TRUE(read == content);
    stream.SetPosition(0);  // and once more from the start
    ASSERT_EQ(stream.Read(buffer.data(), 4096), 4096);
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), 4096), 0);

    // Nothing is locked, so VirtualUnlock says so; the bytes of the mapping and of other memory stay.
    const void* bytes = LockResource(LoadResource(module, FindResourceA(module, "BIG", RT_RCDATA)));
    std::string heap(1u << 20, 'h');
    for (void* p : {const_cast<void*>(bytes), static_cast<void*>(heap.data())}) {
        SetLastError(0);
        EXPECT_FALSE(VirtualUnlock(p, 1u << 20));
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);
    }
    EXPECT_EQ(std::memcmp(bytes, content.data(), content.size()), 0);
    EXPECT_EQ(heap, std::string(1u << 20, 'h'));
    FreeLibrary(module);
}

TEST_F(FindResourceTest, LoadAndSizeRejectForeignHandles) {
    HRSRC info = FindResourceA(module_, "InstallationData", RT_RCDATA);
    ASSERT_NE(info, nullptr);
    HMODULE other = LoadLibraryExA(restest::SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, module_);
    // A resource handle of one module means nothing to another.
    EXPECT_EQ(LoadResource(other, info), nullptr);
    EXPECT_EQ(SizeofResource(other, info), 0u);
    EXPECT_EQ(LoadResource(module_, nullptr), nullptr);
    EXPECT_TRUE(FreeLibrary(other));
    EXPECT_FALSE(FreeLibrary(other));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FindResourceTest, EveryCallIsTraced) {
    machine_.ClearTrace();
    HRSRC info = FindResourceA(module_, "dialogboxprogress", RT_DIALOG);
    HGLOBAL data = LoadResource(module_, info);
    SizeofResource(module_, info);
    LockResource(data);
    FreeResource(data);
    FindResourceA(module_, "Nothing", MAKEINTRESOURCEA(10));
    auto finds = machine_.TraceCalls("FindResourceA");
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_NE(finds[0].find("\"dialogboxprogress\", 5"), std::string::npos) << finds[0];
    EXPECT_NE(finds[1].find("\"ret\": null"), std::string::npos) << finds[1];
    for (const char* fn : {"LoadResource", "SizeofResource", "LockResource", "FreeResource"})
        EXPECT_EQ(machine_.TraceCalls(fn).size(), 1u) << fn;
}

TEST(LoadLibraryExTest, OpensDataModulesOnly) {
    lvtest::TestMachine machine;
    struct Case {
        const char* path;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"/nonexistent/setup", LOAD_LIBRARY_AS_DATAFILE, ERROR_PATH_NOT_FOUND},
        {LV_BUILD_DIR "/no-such-program", LOAD_LIBRARY_AS_DATAFILE, ERROR_FILE_NOT_FOUND},
        {"C:\\WINDOWS\\nothing.exe", LOAD_LIBRARY_AS_DATAFILE, ERROR_FILE_NOT_FOUND},
        {"C:\\WINDOWS", LOAD_LIBRARY_AS_DATAFILE, ERROR_ACCESS_DENIED},
        {"", LOAD_LIBRARY_AS_DATAFILE, ERROR_INVALID_PARAMETER},
        {LV_BUILD_DIR "/setup", 0, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExA(c.path, nullptr, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(machine.TraceCalls("LoadLibraryExA").size(), std::size(cases));
}

TEST(LoadLibraryExTest, MachinePathsAndResourceFilesLoadToo) {
    lvtest::TestMachine machine;
    // A copy of the program on the machine's drive, loaded by its Windows path in another case.
    lvtest::WriteFile(machine.Host("C:\\WINDOWS\\Setup.exe"), lvtest::ReadFile(restest::SetupPath()));
    HMODULE onDrive = LoadLibraryExA("c:\\windows\\SETUP.EXE", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(onDrive, nullptr);
    EXPECT_NE(FindResourceA(onDrive, "DialogBoxWellcome", RT_DIALOG), nullptr);
    char name[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(onDrive, name, sizeof name), strlen("c:\\windows\\SETUP.EXE"));
    EXPECT_STREQ(name, "c:\\windows\\SETUP.EXE");
    FreeLibrary(onDrive);

    // The compiler's output has the same layout with no program in front of it.
    HMODULE resFile = LoadLibraryExA(restest::ResFilePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resFile, nullptr);
    EXPECT_NE(FindResourceA(resFile, "DialogBoxProgress", RT_DIALOG), nullptr);
    FreeLibrary(resFile);

    // A program without resources loads and has none.
    HMODULE bare = LoadLibraryExA(restest::BarePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(FindResourceA(bare, "DialogBoxProgress", RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    FreeLibrary(bare);
}

TEST(OwnModuleTest, HandleAndFileName) {
    lvtest::TestMachine machine;
    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleA("test_resources"), self);
    EXPECT_EQ(GetModuleHandleA("TEST_RESOURCES.EXE"), self);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), nullptr);

    char name[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(name), std::string(LV_BUILD_DIR) + "/test_resources");
    EXPECT_EQ(GetModuleFileNameA(self, name, sizeof name), n);

    // A short buffer gets a terminated prefix, its full size and the error.
    char small[5];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(std::string(small), std::string(name, 4));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // This test program carries no resources: lookups fail cleanly.
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, "InstallationData", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(self));
}

// Runs only inside a copy of this program that carries the setup's resources (see below).
TEST(OwnModuleTest, ChildFindsTheResourcesAttachedToItself) {
    if (!std::getenv("LV_RESOURCES_CHILD")) GTEST_SKIP() << "runs in the child only";
    HRSRC info = FindResourceA(GetModuleHandleA(nullptr), "dialogboxwellcome", RT_DIALOG);
    ASSERT_NE(info, nullptr);
    EXPECT_GT(SizeofResource(nullptr, info), 0u);
    TResourceStream payload(nullptr, "InstallationData", RT_RCDATA);
    EXPECT_EQ(size_t(payload.Size()), lvtest::ReadFile(restest::PayloadPath()).size());
}

TEST(OwnModuleTest, AProgramFindsTheResourcesInItsOwnSegment) {
    restest::Scratch scratch;
    std::string copy = scratch / "test_resources";
    auto attach = restest::RunTool("restool", {"attach", restest::BuildPath("test_resources"), restest::ResFilePath(), "-o", copy});
    ASSERT_EQ(attach.status, 0) << attach.err;
    std::string out, err;
    int status = lvtest::RunProgram({copy, "--gtest_filter=OwnModuleTest.ChildFindsTheResourcesAttachedToItself"},
                                    {"LV_RESOURCES_CHILD=1", "W32_TRACE=", "W32_MACHINE=" + scratch.Dir()}, &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
