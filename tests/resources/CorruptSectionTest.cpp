// A damaged or truncated resource section is never trusted: the loader sees no resources (and
// does not crash), and the resource tool refuses to rewrite the file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {

// Stores v low byte first whatever the host's byte order, so 0x10000 becomes the bytes 00 00 01
// 00. The bytes are overwritten in place and the string never grows, so at + 3 must already lie
// inside it.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Starts at the highest byte and shifts down to the lowest, undoing Put64. The uint8_t cast
// matters: where char is signed, a byte such as 0xFF would otherwise widen to all ones and spoil
// the bytes above it.
uint64_t Get64(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
    return v;
}

// Where the parts of a file with resources are.
struct Parts {
    // All are byte offsets from the start of the file. stringEntry stays 0 when no entry is named
    // by a string.
    size_t trailer, section, entries, pool, stringEntry;
};
// Expects an intact file of at least 32 bytes and checks nothing itself, so it has to run before
// any damage is applied. The trailer is the last 32 bytes and gives the section's offset at +8.
// The section header gives the entry count at +8 and, relative to the section, the entries at +12
// and the string pool at +16.
Parts Locate(const std::string& f) {
    Parts p{};
    p.trailer = f.size() - 32;
    p.section = size_t(Get64(f, p.trailer + 8));
    auto at = [&](size_t o) { return le::Get32(reinterpret_cast<const uint8_t*>(f.data()) + o); };
    p.entries = p.section + at(p.section + 12);
    p.pool = p.section + at(p.section + 16);
    uint32_t count = at(p.section + 8);
    // Entries are 32 bytes each, and the top bit of the word at +4 marks a name held as a string.
    // Entry 2, for example, starts at entries + 64 and is tested at entries + 68. The first match
    // is enough.
    for (uint32_t i = 0; i < count; ++i)
        if (at(p.entries + 32 * i + 4) & 0x80000000u) {
            p.stringEntry = p.entries + 32 * i;
            break;
        }
    return p;
}

struct Damage {
    const char* what;
    bool trailerLeft;  // the trailer magic survives, so the tool must call the file damaged
    // Gets the offsets of the intact file. They stop being true once bytes are removed, so a case
    // that cuts the file must take what it needs first.
    std::function<void(std::string&, const Parts&)> apply;
};

// Each case spoils one thing and leaves the rest plausible, so that a single missing check shows
// up under its own name. The values near the top of 64 bits are there for sums that wrap: ~0 - 7
// plus a size of 8 is 0, which a plain "offset + size <= file size" test would accept.
const Damage kDamages[] = {
    {"last byte cut", false, [](std::string& f, const Parts&) { f.pop_back(); }},
    {"trailer cut off", false, [](std::string& f, const Parts& p) { f.resize(p.trailer); }},
    {"cut inside the section, trailer kept", true,
     [](std::string& f, const Parts& p) {
         // The trailer is copied before resize throws it away. Put back behind 40 bytes of
         // section, it still points at the section's true start but states a size that is no
         // longer there.
         std::string trailer = f.substr(p.trailer);
         f.resize(p.section + 40);
         f += trailer;
     }},
    {"only a trailer", true, [](std::string& f, const Parts& p) { f = f.substr(p.trailer); }},
    {"section offset beyond the file", true,
     [](std::string& f, const Parts& p) { Put64(f, p.trailer + 8, ~uint64_t(0) - 7); }},
    {"section size one short", true,
     [](std::string& f, const Parts& p) { Put64(f, p.trailer + 16, Get64(f, p.trailer + 16) - 1); }},
    {"program size beyond the section", true,
     [](std::string& f, const Parts& p) { Put64(f, p.trailer, p.section + 1); }},
    {"section magic", true, [](std::string& f, const Parts& p) { f[p.section] = 'X'; }},
    {"entry count huge", true, [](std::string& f, const Parts& p) { Put32(f, p.section + 8, 0xFFFFFFFFu); }},
    {"string pool beyond the section", true,
     [](std::string& f, const Parts& p) { Put32(f, p.section + 20, 0x7FFFFFFFu); }},
    {"entry data beyond the section", true,
     [](std::string& f, const Parts& p) { Put64(f, p.entries + 16, ~uint64_t(0) - 3); }},
    {"entry size beyond the section", true,
     [](std::string& f, const Parts& p) { Put64(f, p.entries + 24, uint64_t(1) << 40); }},
    {"name string outside the pool", true,
     [](std::string& f, const Parts& p) { Put32(f, p.stringEntry + 4, 0x80000000u | 0x7FFFFFF0u); }},
    {"numeric id above 65535", true, [](std::string& f, const Parts& p) { Put32(f, p.entries, 0x10000u); }},
};

// GoogleTest finds this by argument type and prints the label for a failing case, instead of the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class CorruptSectionTest : public ::testing::TestWithParam<Damage> {};

TEST_P(CorruptSectionTest, MeansNoResourcesAndNoCrash) {
    lvtest::TestMachine machine;
    restest::Scratch scratch;
    // The compiler's resource file: the section behind its trailer.
    std::string file = lvtest::ReadFile(restest::ResFilePath());
    Parts parts = Locate(file);
    // Without a string-named entry, the case that moves a name out of the pool would write at
    // offset 4, into the start of the file, and would test something else.
    ASSERT_NE(parts.stringEntry, 0u);
    GetParam().apply(file, parts);
    std::string path = scratch / "damaged";
    lvtest::WriteFile(path, file);

    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Damage must not make the load itself fail: the module opens as a data file and merely has no
    // resources.
    ASSERT_NE(module, nullptr);
    for (LPCSTR type : {RT_DIALOG, RT_RCDATA, RT_ICON, RT_GROUP_ICON}) {
        // Cleared on each turn so that the code checked below comes from this turn's lookups and
        // is not left over from the type before. It has to say that the type is missing, not just
        // the name, which shows that nothing of the section was taken in.
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module, "#1", type), nullptr);
        EXPECT_EQ(FindResourceA(module, "InstallationData", type), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
    FreeLibrary(module);

    auto list = restest::RunTool("restool", {"list", path});
    // The loader treats both kinds of damage alike, but the tool tells them apart: with the
    // trailer magic in place it must report an error, without it there is no section to complain
    // about.
    if (GetParam().trailerLeft) {
        EXPECT_EQ(list.status, 1);
        EXPECT_EQ(list.err, "restool: " + path + ": the resource section is damaged\n");
        auto set = restest::RunTool("restool", {"set", path, "RCDATA", "X", path, "-o", scratch / "out"});
        EXPECT_EQ(set.status, 1);
        // A refusal must leave no output at all, not even an empty or partial file.
        EXPECT_FALSE(lvtest::FileExists(scratch / "out"));
    } else {
        // Without its trailer the file is just a file with nothing attached.
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, "");
    }
}

// GoogleTest allows only letters, digits and underscores in these names, so "last byte cut"
// becomes last_byte_cut. Labels that differ only in punctuation would end up with the same name,
// which it rejects.
INSTANTIATE_TEST_SUITE_P(Damages, CorruptSectionTest, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) name.push_back(std::isalnum((unsigned char)*c) ? *c : '_');
    return name;
});

// The same damage inside a program's resource segment: no resources for the loader, and the tool
// calls the section damaged (or, without its magic, finds no segment to rewrite).
TEST(CorruptSegmentTest, MeansNoResourcesAndNoRewrite) {
    struct Case {
        const char* what;
        // The offset is that of the segment, where the section header starts. The size case adds 1
        // << 32 to the 64-bit field at +24, so its low half stays the same and a check that cuts
        // the size to 32 bits would miss it.
        std::function<void(std::string&, size_t)> apply;
        std::string toolError;  // of `restool list`, empty when it lists nothing
    } cases[] = {
        {"entry count huge", [](std::string& f, size_t at) { Put32(f, at + 8, 0xFFFFFFFFu); }, "the resource section is damaged"},
        {"section larger than its segment",
         [](std::string& f, size_t at) { Put64(f, at + 24, Get64(f, at + 24) + (uint64_t(1) << 32)); },
         "the resource section is damaged"},
        {"section magic", [](std::string& f, size_t at) { f[at] = 'X'; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lvtest::TestMachine machine;
        restest::Scratch scratch;
        std::string file = lvtest::ReadFile(restest::SetupPath());
        restest::ProgramParts parts = restest::PartsOf(file);
        // The offset used next means something only when the program's parts were found.
        ASSERT_TRUE(parts.valid);
        c.apply(file, parts.segmentOffset);
        std::string path = scratch / "damaged";
        lvtest::WriteFile(path, file);

        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(FindResourceA(module, "InstallationData", RT_RCDATA), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
        FreeLibrary(module);

        auto list = restest::RunTool("restool", {"list", path});
        if (c.toolError.empty()) {
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.out, "");
        } else {
            EXPECT_EQ(list.status, 1);
            EXPECT_EQ(list.err, "restool: " + path + ": " + c.toolError + "\n");
        }
        // Must fail in every case, also for the lost magic, where listing succeeds with no output:
        // finding nothing to list is not permission to rewrite.
        auto set = restest::RunTool("restool", {"set", path, "RCDATA", "X", path, "-o", scratch / "out"});
        EXPECT_EQ(set.status, 1);
        EXPECT_FALSE(lvtest::FileExists(scratch / "out"));
    }
}

}  // namespace
