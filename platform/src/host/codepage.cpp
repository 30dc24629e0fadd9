// Code-page conversions. Windows-1252 is a table of our own (its five unassigned bytes map to
// the C1 controls, as Windows maps them); double-byte pages go through iconv.
#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "machine.h"

namespace w32 {
namespace {

// Converts strings between an ANSI code page, UTF-16 and UTF-8, with UTF-16 as the middle step
// between the other two. Page 1252 uses this table, 65001 goes to the UTF-8 routines below, and
// other pages go through iconv descriptors that are opened once and kept. The conversions turn
// page 0 into the machine's own page before they choose. The two offset functions at the end step
// by lead bytes, so a trail byte is not taken for a character of its own. The table is indexed by
// the byte minus 0x80.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

unsigned Resolve(unsigned cp) { return cp == 0 ? AnsiCodePage() : cp; }

// One iconv descriptor per direction and code page, kept until the process ends.
struct ConverterCache {
    std::mutex lock;
    std::unordered_map<unsigned, iconv_t> byKey;
    ~ConverterCache() {
        for (auto& entry : byKey)
            if (entry.second != (iconv_t)-1) iconv_close(entry.second);
    }
};

// A failed open is kept as well, as (iconv_t)-1, so a page that iconv does not know is tried once
// per direction. The key holds both page and direction: 932 gives 1865 towards Unicode and 1864
// back.
iconv_t Converter(unsigned cp, bool toUnicode) {
    static ConverterCache converters;
    auto& cache = converters.byKey;
    std::lock_guard<std::mutex> guard(converters.lock);
    unsigned key = cp * 2 + (toUnicode ? 1 : 0);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::string name = "CP" + std::to_string(cp);
    // UTF-16LE names the byte order, so iconv neither writes nor expects a byte-order mark.
    iconv_t cd = toUnicode ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    cache[key] = cd;
    return cd;
}

bool IconvToUtf16(unsigned cp, std::string_view in, std::u16string& out, bool strict) {
    iconv_t cd = Converter(cp, true);
    if (cd == (iconv_t)-1) return false;
    // The descriptor is shared by later calls; this puts it back in its initial state, whatever
    // the last conversion left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.clear();
    size_t i = 0;
    while (i < in.size()) {
        char16_t buf[256];
        char* src = const_cast<char*>(in.data() + i);
        size_t srcLeft = in.size() - i;
        char* dst = reinterpret_cast<char*>(buf);
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, (sizeof buf - dstLeft) / 2);
        i = in.size() - srcLeft;
        // E2BIG only means that the 256 units of buf are full: they are already appended, and the
        // loop goes on from the new i. Other errors mean a bad or cut-off sequence at i.
        if (r == (size_t)-1 && errno != E2BIG) {
            if (strict) return false;
            out.push_back(u'\uFFFD');
            // Steps over a whole double-byte character where there is one, so its trail byte is
            // not read again as a character. A lead byte at the very end counts as one byte.
            i += (IsLeadByte(cp, static_cast<unsigned char>(in[i])) && i + 1 < in.size()) ? 2 : 1;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return true;
}

}  // namespace

unsigned AnsiCodePage() { return Machine::Get().CodePage(); }

bool CanConvertCodePage(unsigned cp) {
    return cp == 1252 || cp == 65001 || (Converter(cp, true) != (iconv_t)-1 && Converter(cp, false) != (iconv_t)-1);
}

bool IsLeadByte(unsigned cp, unsigned char b) {
    switch (Resolve(cp)) {
        // The gap from 0xA0 to 0xDF is left out because the half-width katakana there are single
        // bytes.
        case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950: return b >= 0x81 && b <= 0xFE;
        default: return false;
    }
}

bool AnsiToUtf16Strict(std::string_view ansi, unsigned cp, std::u16string& out) {
    cp = Resolve(cp);
    if (cp == 65001) {
        out = Utf8ToUtf16(ansi);
        return true;
    }
    if (cp == 1252) {
        out.clear();
        out.reserve(ansi.size());
        // Outside 0x80 to 0x9F the byte value is the Unicode value, so only those 32 need the
        // table.
        for (unsigned char c : ansi) out.push_back(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
        return true;
    }
    return IconvToUtf16(cp, ansi, out, true);
}

std::u16string AnsiToUtf16(std::string_view ansi, unsigned cp) {
    std::u16string out;
    cp = Resolve(cp);
    // The lenient pass starts again from the first byte and clears what the strict one left in
    // out.
    if (!AnsiToUtf16Strict(ansi, cp, out)) IconvToUtf16(cp, ansi, out, false);
    return out;
}

std::string Utf16ToAnsi(std::u16string_view wide, unsigned cp, bool* lossy) {
    cp = Resolve(cp);
    if (lossy) *lossy = false;
    if (cp == 65001) return Utf16ToUtf8(wide);
    std::string out;
    if (cp == 1252) {
        for (char16_t c : wide) {
            if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
                out.push_back(char(c));
                continue;
            }
            int found = -1;
            // The table read backwards: 0x2122 stands at index 25, so it becomes byte 0x99.
            for (int i = 0; i < 32; ++i)
                if (kCp1252High[i] == c) found = i;
            if (found >= 0) {
                out.push_back(char(0x80 + found));
            } else {
                out.push_back('?');
                if (lossy) *lossy = true;
            }
        }
        return out;
    }
    iconv_t cd = Converter(cp, false);
    if (cd == (iconv_t)-1) {
        if (lossy) *lossy = true;
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < wide.size();) {
        // iconv gets one character at a time, so that a failure costs one '?' and no more. A high
        // surrogate goes in together with the unit after it.
        size_t units = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
        char in[4];
        for (size_t k = 0; k < units; ++k) {
            // Low byte first, as the descriptor was opened for UTF-16LE.
            in[2 * k] = char(wide[i + k] & 0xFF);
            in[2 * k + 1] = char(wide[i + k] >> 8);
        }
        char buf[8];
        char* src = in;
        size_t srcLeft = units * 2;
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == (size_t)-1) {
            out.push_back('?');
            if (lossy) *lossy = true;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            out.append(buf, sizeof buf - dstLeft);
        }
        i += units;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        size_t n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
        else { out.push_back(u'\uFFFD'); ++i; continue; }
        if (i + n > s.size()) { out.push_back(u'\uFFFD'); break; }
        bool bad = false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = s[i + k];
            if ((t >> 6) != 2) bad = true;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Only the lead byte is given up; the bytes after it are looked at afresh, since one of
        // them may begin a good character.
        if (bad) { out.push_back(u'\uFFFD'); ++i; continue; }
        i += n;
        if (cp >= 0x10000) {
            // For example 0x1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        // A surrogate without its partner is not replaced: it goes out as three bytes, which
        // Utf8ToUtf16 turns back into the same unit.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // For example 0x20AC becomes E2 82 AC.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi, unsigned cp) {
    bool ascii = true;
    for (unsigned char c : ansi)
        if (c >= 0x80) { ascii = false; break; }
    // Pure ASCII is returned as it is, with no code page looked up and no conversion made.
    if (ascii) return std::string(ansi);
    return Utf16ToUtf8(AnsiToUtf16(ansi, cp));
}

bool AnsiToUtf8Strict(std::string_view ansi, std::string& out, unsigned cp) {
    bool ascii = true;
    for (unsigned char c : ansi)
        if (c >= 0x80) { ascii = false; break; }
    if (ascii) {
        out.assign(ansi);
        return true;
    }
    std::u16string wide;
    // out is written only after the conversion succeeds, so on failure it keeps its old value.
    if (!AnsiToUtf16Strict(ansi, Resolve(cp), wide)) return false;
    out = Utf16ToUtf8(wide);
    return true;
}

std::string Utf8ToAnsi(std::string_view utf8, unsigned cp, bool* lossy) {
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) { ascii = false; break; }
    if (ascii) {
        if (lossy) *lossy = false;
        return std::string(utf8);
    }
    return Utf16ToAnsi(Utf8ToUtf16(utf8), cp, lossy);
}

// Walks from the front, since a byte seen from the end may be a trail byte or a character of its
// own. In page 932 the bytes 41 83 5C give 1, not 2.
size_t LastCharOffset(std::string_view s, unsigned cp) {
    if (s.empty()) return std::string_view::npos;
    cp = Resolve(cp);
    size_t i = 0, last = 0;
    while (i < s.size()) {
        last = i;
        i += (IsLeadByte(cp, static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    }
    return last;
}

size_t AnsiLeafStart(std::string_view ansi, unsigned cp) {
    cp = Resolve(cp);
    if (cp != 932 && cp != 936 && cp != 949 && cp != 950) {
        // No byte is the second of a character: the last separator byte is the last separator.
        // (Every path call asks this, so the common case walks back over the last name only.)
        size_t start = ansi.size();
        while (start > 0 && ansi[start - 1] != '\\' && ansi[start - 1] != '/') --start;
        // A drive's colon counts only when no separator follows it: "C:a" gives 2, while "C:\a"
        // already has 3.
        return ansi.size() >= 2 && ansi[1] == ':' && start < 2 ? 2 : start;
    }
    size_t start = 0;
    for (size_t i = 0; i < ansi.size();) {
        unsigned char c = ansi[i];
        // Skipping the pair whole keeps a trail byte of 0x5C from being taken for a backslash.
        if (IsLeadByte(cp, c) && i + 1 < ansi.size()) {
            i += 2;
            continue;
        }
        if (c == '\\' || c == '/' || (c == ':' && i == 1)) start = i + 1;
        ++i;
    }
    return start;
}

}  // namespace w32
