// The two wallpapers of the payload, drawn procedurally into 24-bit BMP files: a strawberry
// field (100 x 100) and a thicket (200 x 200). Each file is the 54-byte header, the rows
// bottom-up, and two zero bytes at the end, as some paint programs write them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // top row first, components 0 to 255
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h)) {}
    Rgb& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The BMP file of an image: BITMAPFILEHEADER, BITMAPINFOHEADER, rows, then `trailing` zeros.
std::string EncodeBmp24(const Image& image, size_t trailing = 2);

// Rounds the first `components` colour components (red, green, blue of each pixel, top row
// first) to multiples of step: fewer shades, a shorter zlib stream.
void Posterize(Image& image, double step, size_t components);

Image DrawStrawberryFields(int size, uint64_t seed);
Image DrawThicket(int size, uint64_t seed);
