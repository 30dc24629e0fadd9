// An .ico file: ICONDIR (WORD 0, WORD 1, WORD count) and 16-byte entries (BYTE width, height,
// colour count, 0; WORD planes, bit count; DWORD size, DWORD offset). The group resource keeps the
// same fields in 14-byte entries whose last WORD is the id of the RT_ICON resource.
#include "IconFile.h"

#include <stdexcept>

#include "rtl/little_endian.h"

namespace rc {
SplitIcon SplitIconFile(const std::string& f, uint16_t firstId) {
    if (f.size() < 6 || le::Get16(f.data() + 0) != 0 || le::Get16(f.data() + 2) != 1) throw std::runtime_error("not an icon file");
    uint16_t count = le::Get16(f.data() + 4);
    if (count == 0) throw std::runtime_error("icon file without images");
    if (f.size() < 6 + 16u * count) throw std::runtime_error("icon file is truncated");
    if (uint32_t(firstId) + count - 1 > 0xFFFF) throw std::runtime_error("too many icon images");
    SplitIcon out;
    le::Put16(out.group, 0);
    le::Put16(out.group, 1);
    le::Put16(out.group, count);
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + 16u * i;
        uint32_t size = le::Get32(f.data() + e + 8), offset = le::Get32(f.data() + e + 12);
        if (size == 0 || offset > f.size() || size > f.size() - offset)
            throw std::runtime_error("icon image " + std::to_string(i + 1) + " lies outside the file");
        std::string image = f.substr(offset, size);
        uint16_t planes = le::Get16(f.data() + e + 4), bits = le::Get16(f.data() + e + 6);
        // Many files leave planes and bit count 0 in the directory; the bitmap header has them.
        if ((planes == 0 || bits == 0) && image.size() >= 40 && le::Get32(image.data() + 0) == 40) {
            planes = le::Get16(image.data() + 12);
            bits = le::Get16(image.data() + 14);
        }
        out.group.append(f, e, 4);
        le::Put16(out.group, planes);
        le::Put16(out.group, bits);
        le::Put32(out.group, size);
        le::Put16(out.group, uint16_t(firstId + i));
        out.images.push_back(std::move(image));
    }
    return out;
}

}  // namespace rc
