// The conversion covers ASCII, the Cyrillic letters and the punctuation that Russian text
// uses; anything else is refused rather than replaced, so no text is silently changed.
#include "Cp1251.h"

#include <stdexcept>

namespace {

// Returns the Windows-1251 byte as an int, or -1 for a code point without a mapping; a char result
// could not keep -1 apart from byte 0xFF, the letter я.
int FromCodePoint(unsigned cp) {
    if (cp < 0x80) return int(cp);
    // The letters А to я are contiguous and in the same order in both encodings, so one offset
    // serves: U+0430 gives 0x430 - 0x410 + 0xC0 = 0xE0. Ё and ё lie outside that run and need
    // their own cases.
    if (cp >= 0x0410 && cp <= 0x044F) return int(cp - 0x0410 + 0xC0);
    switch (cp) {
        case 0x0401: return 0xA8;  // Ё
        case 0x0451: return 0xB8;  // ё
        case 0x00AB: return 0xAB;  // «
        case 0x00BB: return 0xBB;  // »
        case 0x2013: return 0x96;  // –
        case 0x2014: return 0x97;  // —
        case 0x2026: return 0x85;  // …
        case 0x201C: return 0x93;  // “
        case 0x201D: return 0x94;  // ”
        case 0x201E: return 0x84;  // „
        case 0x2116: return 0xB9;  // №
        case 0x00A0: return 0xA0;  // no-break space
    }
    return -1;
}

}  // namespace

std::string Utf8ToCp1251(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        unsigned cp;
        size_t n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        else throw std::runtime_error("invalid UTF-8 at byte " + std::to_string(i));
        // Checked before the continuation bytes are read, so the loop below stays inside the
        // string.
        if (i + n > utf8.size()) throw std::runtime_error("truncated UTF-8 at byte " + std::to_string(i));
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = utf8[i + k];
            if ((t & 0xC0) != 0x80) throw std::runtime_error("invalid UTF-8 at byte " + std::to_string(i));
            // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes 0x10 << 6 |
            // 0x16 = 0x416, which maps to 0xC6.
            cp = (cp << 6) | (t & 0x3F);
        }
        int b = FromCodePoint(cp);
        if (b < 0) throw std::runtime_error("character U+" + std::to_string(cp) + " has no Windows-1251 form");
        out.push_back(char(b));
        i += n;
    }
    return out;
}
