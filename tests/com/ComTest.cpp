// COM of the platform: initialisation per thread, creation of the shell link object and its
// errors, reference counting and the identity of its interfaces.
#include <gtest/gtest.h>

#include <thread>

#include "com/TraceArgs.h"
#include "support/TestMachine.h"
#include "w32/windows.h"

using namespace lvtest;

namespace {

HRESULT CreateLink(IShellLinkA** out, LPUNKNOWN outer = nullptr, DWORD context = CLSCTX_INPROC_SERVER,
                   REFIID iid = IID_IShellLinkA, REFCLSID clsid = CLSID_ShellLink) {
    return CoCreateInstance(clsid, outer, context, iid, reinterpret_cast<void**>(out));
}

}  // namespace

TEST(Com, CreationNeedsCoInitializeOnTheCallingThread) {
    TestMachine m;
    IShellLinkA* link = reinterpret_cast<IShellLinkA*>(0x1);
    EXPECT_EQ(CreateLink(&link), CO_E_NOTINITIALIZED);
    EXPECT_EQ(link, nullptr);

    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    HRESULT again = CoInitialize(nullptr);
    EXPECT_EQ(again, S_FALSE);
    EXPECT_TRUE(SUCCEEDED(again));  // S_FALSE is a success

    HRESULT otherThread = S_OK;
    std::thread([&] {
        IShellLinkA* l = nullptr;
        otherThread = CreateLink(&l);
    }).join();
    EXPECT_EQ(otherThread, CO_E_NOTINITIALIZED);

    ASSERT_EQ(CreateLink(&link), S_OK);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Release(), 0u);

    CoUninitialize();
    ASSERT_EQ(CreateLink(&link), S_OK);  // one CoInitialize is still counted
    link->Release();
    CoUninitialize();
    EXPECT_EQ(CreateLink(&link), CO_E_NOTINITIALIZED);
}

struct CreationCase {
    const char* name;
    const char* profile;
    bool outer;
    DWORD context;
    const IID* iid;
    const CLSID* clsid;
    HRESULT expected;
};
void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.name; }

class ComCreation : public ::testing::TestWithParam<CreationCase> {};

TEST_P(ComCreation, FailsWithTheDocumentedResultAndNoObject) {
    const CreationCase& c = GetParam();
    TestMachine m(c.profile);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IShellLinkA* link = reinterpret_cast<IShellLinkA*>(0x1);
    int hrOuterStandIn = 0;  // an outer object that is never called: aggregation is refused first
    static const GUID kUnknownGuid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    HRESULT hr = CoCreateInstance(c.clsid ? *c.clsid : kUnknownGuid,
                                  c.outer ? reinterpret_cast<LPUNKNOWN>(&hrOuterStandIn) : nullptr, c.context,
                                  c.iid ? *c.iid : kUnknownGuid, reinterpret_cast<void**>(&link));
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(link, nullptr);
    // Nothing was created, so nothing is left to release.
    EXPECT_TRUE(m.TraceCalls("IShellLinkA::Release").empty());
    CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComCreation,
    ::testing::Values(
        CreationCase{"Aggregation", "", true, CLSCTX_INPROC_SERVER, &IID_IShellLinkA, &CLSID_ShellLink, CLASS_E_NOAGGREGATION},
        CreationCase{"UnknownClass", "", false, CLSCTX_INPROC_SERVER, &IID_IShellLinkA, nullptr, REGDB_E_CLASSNOTREG},
        CreationCase{"UnknownInterface", "", false, CLSCTX_INPROC_SERVER, nullptr, &CLSID_ShellLink, E_NOINTERFACE},
        CreationCase{"LocalServerOnly", "", false, CLSCTX_LOCAL_SERVER, &IID_IShellLinkA, &CLSID_ShellLink, REGDB_E_CLASSNOTREG},
        CreationCase{"ClassUnregistered", "fault = com-class-unregistered ShellLink\n", false, CLSCTX_INPROC_SERVER,
                     &IID_IShellLinkA, &CLSID_ShellLink, REGDB_E_CLASSNOTREG}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

TEST(Com, InterfacesShareOneReferenceCountAndOneIdentity) {
    TestMachine m;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    IShellLinkA* link = nullptr;
    ASSERT_EQ(CreateLink(&link), S_OK);

    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    ASSERT_NE(file, nullptr);
    IPersist* persist = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(persist), static_cast<IUnknown*>(file));

    IUnknown* u1 = nullptr;
    IUnknown* u2 = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)), S_OK);
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)), S_OK);
    EXPECT_EQ(u1, u2);  // one object, one identity

    IMalloc* notThere = reinterpret_cast<IMalloc*>(0x1);
    EXPECT_EQ(link->QueryInterface(IID_IMalloc, reinterpret_cast<void**>(&notThere)), E_NOINTERFACE);
    EXPECT_EQ(notThere, nullptr);
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, nullptr), E_POINTER);

    CLSID cls{};
    EXPECT_EQ(file->GetClassID(&cls), S_OK);
    EXPECT_TRUE(cls == CLSID_ShellLink);

    // Count: creation 1, three successful queries from the link and the file, one from IPersist.
    EXPECT_EQ(link->AddRef(), 6u);
    EXPECT_EQ(link->Release(), 5u);
    EXPECT_EQ(u1->Release(), 4u);
    EXPECT_EQ(u2->Release(), 3u);
    EXPECT_EQ(persist->Release(), 2u);
    EXPECT_EQ(file->Release(), 1u);
    EXPECT_EQ(link->Release(), 0u);

    // The trace names the interface that each call came through.
    auto releases = CallsWithPrefix(m.TraceLines(), "IPersistFile::Release");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases.back().ret, "1");
    auto linkReleases = CallsWithPrefix(m.TraceLines(), "IShellLinkA::Release");
    ASSERT_FALSE(linkReleases.empty());
    EXPECT_EQ(linkReleases.back().ret, "0");
    auto creates = CallsWithPrefix(m.TraceLines(), "CoCreateInstance");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].args[0], "{00021401-0000-0000-C000-000000000046}");
    EXPECT_EQ(creates[0].args[3], "{000214EE-0000-0000-C000-000000000046}");
    CoUninitialize();
}
