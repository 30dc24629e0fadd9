// Drawing the wallpapers and writing them as BMP.
#include "Bitmaps.h"

#include <algorithm>
#include <cmath>

#include "SyntheticContent.h"
#include "rtl/little_endian.h"

namespace {

// Rounds to nearest before limiting, so 254.6 gives 255 and -3 gives 0. The painting code leaves
// colours unlimited; shading can push one past 255, and it is cut here, on encoding.
uint8_t Clamp(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// t is not limited here: 0 gives a, 1 gives b, and callers must keep it between them.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// The top 53 bits fill a double's mantissa exactly, so the result can be 0 but never 1.
double Random01(payload::SplitMix64& rng) { return double(rng.Next() >> 11) / double(1ULL << 53); }

// Smooth value noise in [0, 1) from a hashed lattice.
double Hash(int x, int y, uint64_t seed) {
    // A fresh generator for each lattice point makes the value depend on x, y and seed alone, not
    // on the order of calls. The casts through uint32_t give negative coordinates a defined bit
    // pattern.
    payload::SplitMix64 h(seed ^ (uint64_t(uint32_t(x)) * 0x9E3779B1ULL) ^ (uint64_t(uint32_t(y)) << 32));
    return double(h.Next() >> 11) / double(1ULL << 53);
}

double Noise(double x, double y, uint64_t seed) {
    // floor, not a plain cast, keeps the fraction in [0, 1) below zero too: -0.3 lies in cell -1
    // with fraction 0.7.
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // Eases the fraction (0.25 becomes 0.15625, 0.5 stays) so that the slope is zero at lattice
    // lines and no creases show there.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double a = Hash(x0, y0, seed), b = Hash(x0 + 1, y0, seed);
    double c = Hash(x0, y0 + 1, seed), d = Hash(x0 + 1, y0 + 1, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

double Fractal(double x, double y, uint64_t seed) {
    // The weights add up to 1, so the sum keeps Noise's range. Seeds seed to seed + 2 are used,
    // which is why separate layers in one picture need offsets at least 3 apart.
    return 0.55 * Noise(x, y, seed) + 0.3 * Noise(x * 2.1, y * 2.1, seed + 1) + 0.15 * Noise(x * 4.3, y * 4.3, seed + 2);
}

// Paints a soft-edged ellipse rotated by angle, blending colour over what is there.
void Ellipse(Image& img, double cx, double cy, double rx, double ry, double angle, const Rgb& colour, double alpha) {
    // The larger radius covers the ellipse at any angle. The loops are cut to the image, so a
    // centre may lie outside it.
    double reach = std::max(rx, ry) + 1;
    double ca = std::cos(angle), sa = std::sin(angle);
    for (int y = std::max(0, int(cy - reach)); y <= std::min(img.height - 1, int(cy + reach)); ++y)
        for (int x = std::max(0, int(cx - reach)); x <= std::min(img.width - 1, int(cx + reach)); ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            // Turns the pixel's offset into the ellipse's own axes, where the rim is at distance
            // 1. Both radii must be non-zero.
            double u = (dx * ca + dy * sa) / rx, v = (-dx * sa + dy * ca) / ry;
            double d = std::sqrt(u * u + v * v);
            if (d >= 1.0) continue;
            // With a radius of 10, d = 0.95 gives half strength. Below a radius of 1 even the
            // centre stays partly transparent.
            double edge = std::min(1.0, (1.0 - d) * std::max(rx, ry));  // about one pixel of softening
            // Darkens towards the rim, less so on the side where u and v are negative, the upper
            // left of an unrotated ellipse.
            Rgb shaded = Scale(colour, 1.05 - 0.25 * d + 0.12 * (-u * 0.5 - v * 0.5));
            img.at(x, y) = Mix(img.at(x, y), shaded, alpha * edge);
        }
}

}  // namespace

std::string EncodeBmp24(const Image& image, size_t trailing) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
    const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(image.height);
    // The trailing zero bytes count in both the file size and the image size below, so the header
    // agrees with what is appended.
    const uint32_t fileSize = 54 + imageBytes + uint32_t(trailing);
    std::string out;
    out += "BM";
    le::Put32(out, fileSize);
    le::Put16(out, 0);
    le::Put16(out, 0);
    le::Put32(out, 54);  // bfOffBits
    le::Put32(out, 40);  // biSize
    le::Put32(out, uint32_t(image.width));
    le::Put32(out, uint32_t(image.height));  // positive: rows run bottom-up
    le::Put16(out, 1);                       // planes
    le::Put16(out, 24);                      // bits per pixel
    le::Put32(out, 0);                       // BI_RGB
    le::Put32(out, imageBytes + uint32_t(trailing));
    le::Put32(out, 2835);  // 72 dots per inch
    le::Put32(out, 2835);
    le::Put32(out, 0);
    le::Put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < image.width; ++x) {
            const Rgb& c = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            out.push_back(char(Clamp(c.b)));
            out.push_back(char(Clamp(c.g)));
            out.push_back(char(Clamp(c.r)));
        }
        out.append(rowBytes - (out.size() - start), '\0');
    }
    out.append(trailing, '\0');
    return out;
}

// components counts single colour values, not pixels, in the order red, green, blue from the top
// row on: 4 rounds the first pixel and the red of the second. With a step of 8, 92 becomes 96.
// step must not be 0.
void Posterize(Image& image, double step, size_t components) {
    for (size_t i = 0; i < std::min(components, image.pixels.size() * 3); ++i) {
        Rgb& c = image.pixels[i / 3];
        double& v = i % 3 == 0 ? c.r : i % 3 == 1 ? c.g : c.b;
        v = std::round(v / step) * step;
    }
}

Image DrawStrawberryFields(int size, uint64_t seed) {
    Image img(size, size);
    const double s = size;
    const double horizon = 0.36 * s;
    const double vanishX = 0.58 * s;
    const Rgb skyTop{92, 148, 222}, skyLow{248, 214, 170}, sun{255, 244, 200};
    const Rgb hillFar{120, 150, 120}, soil{122, 80, 52}, leaf{52, 128, 46}, leafLight{104, 170, 70};
    const double sunX = 0.24 * s, sunY = 0.18 * s, sunR = 0.07 * s;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double px = x + 0.5, py = y + 0.5;
            Rgb c;
            if (py < horizon) {
                double t = py / horizon;
                c = Mix(skyTop, skyLow, t * t);
                double d = std::hypot(px - sunX, py - sunY);
                if (d < sunR) c = sun;
                else c = Mix(c, sun, std::max(0.0, 0.55 - (d - sunR) / (0.35 * s)));
                // A line of far hills along the horizon.
                double hill = horizon - (0.035 * s) * (0.6 + Fractal(px / s * 5, 0.5, seed + 10));
                // A quarter of the sky shows through at the crest, fading to none at the horizon.
                if (py > hill) c = Mix(hillFar, c, 0.25 * (horizon - py) / (horizon - hill + 1e-9));
                // The higher vertical frequency stretches the clouds sideways. They are blended
                // last, over sun and hills, and are fully white from 0.87.
                double cloud = Fractal(px / s * 4, py / s * 9, seed + 20);
                if (cloud > 0.62) c = Mix(c, Rgb{255, 255, 255}, std::min(1.0, (cloud - 0.62) * 4));
            } else {
                // Rows of plants running towards a point on the horizon.
                double depth = (py - horizon) / (s - horizon);  // 0 far, 1 near
                // Lines of equal u converge towards the horizon. The added 0.01 * s keeps the
                // divisor above zero on the first row. For size 200, px = 218 and py = 172 give
                // 102 / 102 = 1, hence row 5.
                double u = (px - vanishX) / (py - horizon + 0.5 * s * 0.02);
                double rows = u * 5.0;
                double f = rows - std::floor(rows);
                double plantWidth = 0.62;
                double n = Fractal(px / s * 18, py / s * 18, seed + 30);
                if (f < plantWidth) {
                    double across = std::sin(f / plantWidth * M_PI);  // rounded top of the row
                    c = Mix(leaf, leafLight, across * 0.6 + n * 0.4);
                } else {
                    c = Mix(soil, Scale(soil, 0.7), n);
                }
                // Far away the rows melt into one haze of green.
                double haze = std::pow(1.0 - depth, 4.0);
                c = Mix(c, Mix(leaf, hillFar, 0.5), haze);
                c = Scale(c, 0.8 + 0.25 * depth);
            }
            img.at(x, y) = c;
        }
    // Strawberries among the leaves, larger in front.
    payload::SplitMix64 rng(seed);
    for (int i = 0; i < size * 3; ++i) {
        // The square root favours the foreground: a draw of 0.25 lands at depth 0.5.
        double depth = std::sqrt(Random01(rng));
        double py = horizon + depth * (s - horizon);
        // A whole row from -7 to 6 plus 0.1 to 0.52, inside the plants' 0.62, so centres fall on
        // leaves. The next line inverts the ground's formula for u and must change with it.
        double rows = std::floor(Random01(rng) * 14 - 7) + 0.1 + 0.42 * Random01(rng);
        double px = vanishX + rows / 5.0 * (py - horizon + 0.5 * s * 0.02);
        if (px < -2 || px > s + 2 || depth < 0.25) continue;
        double r = 0.4 + 1.6 * depth * s / 100.0;
        Rgb berry = Mix(Rgb{214, 30, 40}, Rgb{240, 70, 60}, Random01(rng));
        Ellipse(img, px, py, r, r * 1.15, 0.3, berry, 0.95);
        if (r > 1.2) {
            Ellipse(img, px - r * 0.3, py - r * 0.35, r * 0.35, r * 0.25, 0, Rgb{255, 190, 180}, 0.5);
            Ellipse(img, px, py - r * 1.05, r * 0.6, r * 0.25, 0, Rgb{40, 120, 40}, 0.9);
        }
    }
    return img;
}

Image DrawThicket(int size, uint64_t seed) {
    Image img(size, size);
    const double s = size;
    payload::SplitMix64 rng(seed);
    // Deep shade with a little light coming through at the top.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double t = (y + 0.5) / s;
            double n = Fractal(x / s * 6, y / s * 6, seed + 1);
            Rgb c = Mix(Rgb{40, 70, 44}, Rgb{14, 30, 18}, t);
            c = Mix(c, Rgb{180, 210, 160}, std::max(0.0, n - 0.62) * 2.2 * (1 - t));
            img.at(x, y) = c;
        }
    // All passes draw from the one rng, so changing a count or their order alters everything
    // painted afterwards.
    auto branches = [&](int count, double shade) {
        for (int b = 0; b < count; ++b) {
            // Starts just below the picture and heads up, as y grows downwards, leaning at most
            // 0.6 radians either way.
            double x = Random01(rng) * s, y = s + 2, angle = -M_PI / 2 + (Random01(rng) - 0.5) * 1.2;
            double width = (1.0 + Random01(rng) * 1.6) * s / 200.0 * 1.6;
            Rgb bark = Scale(Mix(Rgb{92, 66, 44}, Rgb{60, 44, 30}, Random01(rng)), shade);
            // Steps of 0.9 pixel overlap into a continuous stroke. The step limit ends a branch
            // that wanders without reaching the top.
            for (int step = 0; step < int(s * 1.2) && y > -4; ++step) {
                angle += (Random01(rng) - 0.5) * 0.25;
                x += std::cos(angle) * 0.9;
                y += std::sin(angle) * 0.9;
                Ellipse(img, x, y, width, width, 0, bark, 0.9);
                width = std::max(0.6, width * 0.997);
            }
        }
    };
    // light acts twice, by allowing yellower greens and by raising the brightness, which also
    // falls off towards the bottom.
    auto leaves = [&](int count, double light) {
        for (int i = 0; i < count; ++i) {
            double x = Random01(rng) * s, y = Random01(rng) * s;
            double len = (2.2 + Random01(rng) * 3.2) * s / 200.0 * 1.4;
            Rgb green = Mix(Rgb{34, 96, 36}, Rgb{120, 176, 64}, Random01(rng) * light);
            green = Scale(green, 0.55 + 0.6 * light * (1.1 - y / s * 0.5));
            Ellipse(img, x, y, len, len * 0.45, Random01(rng) * M_PI, green, 0.92);
        }
    };
    // Painted back to front: dim layers first, brighter ones over them, and the last leaves after
    // the berries so that some are partly covered.
    branches(10, 0.6);
    leaves(size * 9, 0.45);
    branches(7, 1.0);
    leaves(size * 7, 0.8);
    // A few dark berries hidden in the leaves.
    for (int i = 0; i < size / 6; ++i) {
        double x = Random01(rng) * s, y = Random01(rng) * s, r = (0.9 + Random01(rng)) * s / 200.0 * 1.3;
        Ellipse(img, x, y, r, r, 0, Rgb{60, 20, 70}, 0.95);
        Ellipse(img, x - r * 0.3, y - r * 0.3, r * 0.3, r * 0.3, 0, Rgb{200, 170, 220}, 0.5);
    }
    leaves(size * 2, 1.0);
    return img;
}
