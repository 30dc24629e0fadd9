// Windows-1252 to UTF-16: Latin-1 everywhere except 0x80-0x9F. The five bytes that the code page
// leaves undefined pass through as the same code points, as Windows converts them.
#include "Encoding.h"

namespace rc {

std::u16string Cp1252ToUtf16(const std::string& bytes) {
    static const char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) out.push_back(c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : char16_t(c));
    return out;
}

}  // namespace rc
