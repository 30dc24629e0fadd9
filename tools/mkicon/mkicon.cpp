// mkicon: makes a 32 x 32, 16-colour (4 bits per pixel) icon file from a character map.
//
//   mkicon MAP.txt -o FILE.ico
//
// The map has 32 lines of 32 characters after any lines that start with '#': 0-9 and A-F pick a
// colour of the standard VGA palette, '.' is a transparent pixel.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "rtl/little_endian.h"

namespace {

const int kSize = 32;

// The standard 16-colour VGA palette, as red, green, blue.
const uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};


int Fail(const std::string& message) {
    std::fprintf(stderr, "mkicon: %s\n", message.c_str());
    return 1;
}

int ColourOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c == '.') return -1;
    return -2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[2]) != "-o") return Fail("usage: mkicon MAP.txt -o FILE.ico");
    std::ifstream in(argv[1]);
    if (!in) return Fail(std::string(argv[1]) + ": cannot open");
    std::vector<std::string> rows;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty() && rows.size() == size_t(kSize)) continue;
        if (line.size() != size_t(kSize))
            return Fail(std::string(argv[1]) + ":" + std::to_string(lineNo) + ": a row must have 32 pixels");
        for (char c : line)
            if (ColourOf(c) == -2)
                return Fail(std::string(argv[1]) + ":" + std::to_string(lineNo) + ": '" + c + "' is no colour");
        rows.push_back(line);
    }
    if (rows.size() != size_t(kSize)) return Fail(std::string(argv[1]) + ": the map must have 32 rows");

    // The image: header, palette, colour bits and transparency mask, both bottom row first.
    const uint32_t xorBytes = kSize * kSize / 2, andBytes = kSize * 4;
    std::string image;
    le::Put32(image, 40);
    le::Put32(image, kSize);
    le::Put32(image, kSize * 2);  // colour bits and mask together
    le::Put16(image, 1);
    le::Put16(image, 4);
    le::Put32(image, 0);
    le::Put32(image, xorBytes + andBytes);
    le::Put32(image, 0);
    le::Put32(image, 0);
    le::Put32(image, 16);
    le::Put32(image, 0);
    for (auto& c : kPalette) {
        image.push_back(char(c[2]));
        image.push_back(char(c[1]));
        image.push_back(char(c[0]));
        image.push_back(0);
    }
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 2) {
            int hi = ColourOf(rows[y][x]), lo = ColourOf(rows[y][x + 1]);
            image.push_back(char(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
        }
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 8) {
            unsigned bits = 0;
            for (int i = 0; i < 8; ++i)
                if (ColourOf(rows[y][x + i]) < 0) bits |= 0x80u >> i;
            image.push_back(char(bits));
        }

    std::string file;
    le::Put16(file, 0);  // reserved
    le::Put16(file, 1);  // an icon
    le::Put16(file, 1);  // one image
    file.push_back(char(kSize));
    file.push_back(char(kSize));
    file.push_back(16);  // colours
    file.push_back(0);
    le::Put16(file, 1);  // planes
    le::Put16(file, 4);  // bits per pixel
    le::Put32(file, uint32_t(image.size()));
    le::Put32(file, 6 + 16);
    file += image;

    std::string out = argv[3], temp = out + ".tmp";
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    o.write(file.data(), std::streamsize(file.size()));
    o.close();
    if (!o || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        return Fail(out + ": cannot write");
    }
    return 0;
}
