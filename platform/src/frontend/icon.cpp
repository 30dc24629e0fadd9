// Icons as pixels: an icon group resource (RT_GROUP_ICON) and its image (RT_ICON, a DIB with its
// AND mask) read from the module, or one of the system's message-box icons drawn here.
#include "icon.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rtl/little_endian.h"
#include "user32/system_icons.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

using le::Get16;
using le::Get32;

// The bytes belong to the loaded module and are not freed by the caller. When the resource is not
// found, size is left as the caller set it, which is why callers start it at 0.
const BYTE* ResourceBytes(HINSTANCE inst, LPCSTR name, LPCSTR type, DWORD* size) {
    HRSRC r = FindResourceA(inst, name, type);
    if (!r) return nullptr;
    HGLOBAL g = LoadResource(inst, r);
    *size = SizeofResource(inst, r);
    return g ? static_cast<const BYTE*>(LockResource(g)) : nullptr;
}

// The parts follow each other without gaps: header, palette, colour rows, mask rows. The output is
// written only after the checks pass, so a refused image leaves it as it was.
bool DecodeDib(const BYTE* p, DWORD size, IconPixels& out) {
    if (size < 40) return false;
    uint32_t hdr = Get32(p);
    int32_t w = int32_t(Get32(p + 4)), h2 = int32_t(Get32(p + 8));
    int bpp = Get16(p + 14);
    uint32_t compression = Get32(p + 16), used = Get32(p + 32);
    int h = h2 / 2;  // the height counts the colour image and the mask
    // The upper limit of 256 keeps the int product w * h at 65536 or less. A negative height,
    // which marks a top-down image, is refused here too.
    if (hdr < 40 || hdr > size || w <= 0 || h <= 0 || w > 256 || h > 256 || compression != 0) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    // A used count of 0 stands for the full table, so 4 bits per pixel gives 16 entries.
    size_t colours = bpp <= 8 ? (used ? used : (1u << bpp)) : 0;
    const BYTE* palette = p + hdr;
    const BYTE* bits = palette + colours * 4;
    // Rows are padded to whole 4-byte units: 32 pixels at 4 bits take 16 bytes, and a 48-pixel
    // mask row takes 8 rather than 6.
    size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    size_t maskStride = ((size_t(w) + 31) / 32) * 4;
    const BYTE* mask = bits + stride * size_t(h);
    // The mask lies last, so its end is what gets compared with the size. An image without a
    // complete mask is refused, even at 32 bits, where the mask is not used.
    if (size_t(mask - p) + maskStride * size_t(h) > size) return false;
    out.width = w;
    out.height = h;
    out.argb.assign(size_t(w * h), 0);
    for (int y = 0; y < h; ++y) {
        const BYTE* row = bits + stride * size_t(h - 1 - y);  // bottom-up
        const BYTE* mrow = mask + maskStride * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t rgb = 0, alpha = 0xFF;
            if (bpp <= 8) {
                size_t bit = size_t(x) * size_t(bpp);
                // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0. An index past a short palette stays black.
                unsigned idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (idx < colours) rgb = Get32(palette + idx * 4) & 0xFFFFFF;
            } else if (bpp == 24) {
                const BYTE* px = row + x * 3;
                rgb = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
            } else {
                uint32_t v = Get32(row + x * 4);
                rgb = v & 0xFFFFFF;
                alpha = v >> 24;
            }
            // A set mask bit means transparent. For x = 10 it is bit 5 of byte 1. Images of 32
            // bits carry their own alpha instead.
            if (bpp != 32 && ((mrow[x / 8] >> (7 - x % 8)) & 1)) alpha = 0;
            // DIB colours are stored blue first, so a little-endian read gives 0xRRGGBB.
            out.argb[size_t(y * w + x)] = alpha << 24 | rgb;
        }
    }
    return true;
}

// The message-box icons, 32 x 32, drawn here: the stop sign a red disc with a white cross, the
// question and the information a white speech balloon with a blue sign, the warning a yellow
// triangle with a black exclamation mark.
void SystemIcon(int which, IconPixels& out) {
    const int n = 32;
    out.width = out.height = n;
    out.argb.assign(size_t(n * n), 0);
    // Points outside the square are dropped, and pixels never put stay fully transparent.
    auto put = [&](int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < n && y < n) out.argb[size_t(y * n + x)] = 0xFF000000 | c;
    };
    // The height must equal the number of strings in the pattern; a dot leaves what is already
    // drawn.
    auto sign = [&](const char* const* rows, int h, int x0, int y0, uint32_t c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; rows[y][x]; ++x)
                if (rows[y][x] == 'X') put(x0 + x, y0 + y, c);
    };
    static const char* const kQuestion[] = {"..XXXXX..", ".XXX.XXX.", ".XX...XX.", ".....XXX.", "....XXX..", "...XXX...",
                                            "...XX....", "...XX....", ".........", "...XX....", "...XX...."};
    static const char* const kInfo[] = {"..XX.", "..XX.", ".....", "XXXX.", "..XX.", "..XX.", "..XX.", "..XX.", "..XX.", "XXXXX"};
    static const char* const kBang[] = {"XXX", "XXX", "XXX", "XXX", "XXX", ".X.", ".X.", "...", "XXX", "XXX"};
    if (which == kIconHand) {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The centre 15.5 lies between pixels 15 and 16, which makes the shape symmetric.
                double dx = x - 15.5, dy = y - 15.5, d = dx * dx + dy * dy;
                if (d > 15.0 * 15.0) continue;
                put(x, y, d > 13.8 * 13.8 ? 0x800000 : 0xFF0000);
                double u = x - 15.5, v = y - 15.5;
                // The two diagonals form the cross, and the 7.5 box cuts their ends to pixels 9 to
                // 22.
                if (std::fabs(u) < 7.5 && std::fabs(v) < 7.5 && (std::fabs(u - v) < 2.2 || std::fabs(u + v) < 2.2))
                    put(x, y, 0xFFFFFF);
            }
        return;
    }
    if (which == kIconExclamation) {
        for (int y = 2; y < 30; ++y) {
            // The half width grows from 0 at row 2 to 14.5 at row 29, so the base spans pixels 1
            // to 30.
            double half = (y - 2) * 14.5 / 27.0;
            for (int x = 0; x < n; ++x) {
                double dx = std::fabs(x - 15.5);
                if (dx > half + 0.5) continue;
                put(x, y, (dx > half - 1.0 || y == 29) ? 0x000000 : 0xFFFF00);
            }
        }
        sign(kBang, 10, 14, 12, 0x000000);
        return;
    }
    // A speech balloon: an ellipse with a tail at its lower left.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double dx = (x - 15.5) / 14.5, dy = (y - 12.5) / 11.5, d = dx * dx + dy * dy;
            bool tail = y >= 21 && y <= 29 && x >= 6 && x <= 14 && x - 6 >= (y - 21) * 0 && x <= 14 - (y - 21);
            if (d <= 1.0) put(x, y, d > 0.84 ? 0x000000 : 0xFFFFFF);
            else if (tail) put(x, y, (x == 14 - (y - 21) || x == 6 + (y - 21) / 2 || y == 29) ? 0x000000 : 0xFFFFFF);
        }
    if (which == kIconQuestion) sign(kQuestion, 11, 11, 7, 0x0000FF);
    else sign(kInfo, 10, 13, 8, 0x0000FF);
}

}  // namespace

// System ordinals are matched before the module is searched, so a module's own group under such a
// number is not reached through the '#' form.
bool LoadIconPixels(HINSTANCE inst, const std::string& name, IconPixels& out) {
    LPCSTR resName = name.c_str();
    if (!name.empty() && name[0] == '#') {
        int ordinal = std::atoi(name.c_str() + 1);
        if (ordinal >= kIconHand && ordinal <= kIconAsterisk) {
            SystemIcon(ordinal, out);
            return true;
        }
        resName = MAKEINTRESOURCEA(ordinal);
    }
    DWORD size = 0;
    const BYTE* group = ResourceBytes(inst, resName, RT_GROUP_ICON, &size);
    if (!group || size < 6) return false;
    int count = Get16(group + 4);
    int best = -1, bestScore = -1;
    // The loop stops at the last complete 14-byte entry, whatever count claims: 34 bytes hold two.
    for (int i = 0; i < count && 6 + size_t(i + 1) * 14 <= size; ++i) {
        const BYTE* e = group + 6 + i * 14;
        int w = e[0] ? e[0] : 256;
        // Exactly 32 wide wins; otherwise the nearest width does. Widths 16 and 48 both score 484,
        // and the earlier entry wins a tie.
        int score = w == 32 ? 1000 : 500 - std::abs(w - 32);
        if (score > bestScore) bestScore = score, best = i;
    }
    if (best < 0) return false;
    WORD id = Get16(group + 6 + best * 14 + 12);
    DWORD imageSize = 0;
    const BYTE* image = ResourceBytes(inst, MAKEINTRESOURCEA(id), RT_ICON, &imageSize);
    // Only the chosen entry is tried: if its image is absent or cannot be decoded, the call fails.
    return image && DecodeDib(image, imageSize, out);
}

}  // namespace w32
