// The icons SetupIcon and MAINICON: each a group of one 32 x 32, 16-colour image with the standard
// VGA palette, both the same picture, and the .ico file they were made from well formed.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ResourceFiles.h"
#include "w32/windows.h"

namespace {


const uint8_t kVgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};
const size_t kImageSize = 40 + 16 * 4 + 32 * 32 / 2 + 32 * 4;

// Checks one 32 x 32, 4-bit icon image (header, palette, colour bits and mask).
void ExpectImage(const uint8_t* p, size_t n) {
    ASSERT_EQ(n, kImageSize);
    EXPECT_EQ(le::Get32(p), 40u);       // BITMAPINFOHEADER
    EXPECT_EQ(le::Get32(p + 4), 32u);   // width
    EXPECT_EQ(le::Get32(p + 8), 64u);   // height: colour bits and mask
    EXPECT_EQ(le::Get16(p + 12), 1);    // planes
    EXPECT_EQ(le::Get16(p + 14), 4);    // bits per pixel
    EXPECT_EQ(le::Get32(p + 16), 0u);   // uncompressed
    for (int i = 0; i < 16; ++i) {
        const uint8_t* q = p + 40 + 4 * i;  // blue, green, red, 0
        EXPECT_EQ(q[2], kVgaPalette[i][0]) << "colour " << i;
        EXPECT_EQ(q[1], kVgaPalette[i][1]) << "colour " << i;
        EXPECT_EQ(q[0], kVgaPalette[i][2]) << "colour " << i;
        EXPECT_EQ(q[3], 0) << "colour " << i;
    }
    // A real picture: several colours, some transparent pixels and some opaque ones.
    const uint8_t* bits = p + 40 + 64;
    const uint8_t* mask = bits + 512;
    std::set<int> colours;
    for (int i = 0; i < 512; ++i) {
        colours.insert(bits[i] >> 4);
        colours.insert(bits[i] & 15);
    }
    EXPECT_GE(colours.size(), 6u);
    int transparent = 0;
    for (int i = 0; i < 128; ++i) transparent += __builtin_popcount(mask[i]);
    EXPECT_GT(transparent, 0);
    EXPECT_LT(transparent, 32 * 32 / 2);
}

TEST(IconTest, BothIconGroupsHoldOneValidSixteenColourImage) {
    lvtest::TestMachine machine;
    HMODULE m = LoadLibraryExA(restest::SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> images;
    for (const char* group : {"SetupIcon", "MAINICON"}) {
        SCOPED_TRACE(group);
        HRSRC info = FindResourceA(m, group, RT_GROUP_ICON);
        ASSERT_NE(info, nullptr);
        auto* g = static_cast<const uint8_t*>(LockResource(LoadResource(m, info)));
        ASSERT_EQ(SizeofResource(m, info), 6u + 14u);
        EXPECT_EQ(le::Get16(g), 0);
        EXPECT_EQ(le::Get16(g + 2), 1);  // icons
        EXPECT_EQ(le::Get16(g + 4), 1);  // one image
        const uint8_t* e = g + 6;
        EXPECT_EQ(e[0], 32);
        EXPECT_EQ(e[1], 32);
        EXPECT_EQ(e[2], 16);
        EXPECT_EQ(e[3], 0);
        EXPECT_EQ(le::Get16(e + 4), 1);
        EXPECT_EQ(le::Get16(e + 6), 4);
        uint16_t id = le::Get16(e + 12);
        HRSRC imageInfo = FindResourceA(m, MAKEINTRESOURCEA(id), RT_ICON);
        ASSERT_NE(imageInfo, nullptr) << "image " << id;
        EXPECT_EQ(le::Get32(e + 8), SizeofResource(m, imageInfo));
        auto* image = static_cast<const uint8_t*>(LockResource(LoadResource(m, imageInfo)));
        ExpectImage(image, SizeofResource(m, imageInfo));
        images.emplace_back(reinterpret_cast<const char*>(image), SizeofResource(m, imageInfo));
    }
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], images[1]) << "the two icons show the same picture";
    FreeLibrary(m);
}

TEST(IconTest, GeneratedIconFileIsWellFormed) {
    std::string ico = lvtest::ReadFile(restest::BuildPath("res/computer.ico"));
    ASSERT_EQ(ico.size(), 6 + 16 + kImageSize);
    auto* p = reinterpret_cast<const uint8_t*>(ico.data());
    EXPECT_EQ(le::Get16(p), 0);
    EXPECT_EQ(le::Get16(p + 2), 1);
    EXPECT_EQ(le::Get16(p + 4), 1);
    EXPECT_EQ(p[6], 32);
    EXPECT_EQ(p[7], 32);
    EXPECT_EQ(p[8], 16);
    EXPECT_EQ(le::Get32(p + 6 + 8), kImageSize);
    EXPECT_EQ(le::Get32(p + 6 + 12), 22u);
    ExpectImage(p + 22, kImageSize);
}

}  // namespace
