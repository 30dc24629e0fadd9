// The standard dialog template: DWORD style, DWORD extended style, WORD item count, short x, y,
// cx, cy; the menu (0: none), the class (0: the dialog class), the title as UTF-16; with
// DS_SETFONT the point size and the face name. Each item then starts on a DWORD boundary: DWORD
// style, DWORD extended style, short x, y, cx, cy, WORD id, the class (0xFFFF and the atom of a
// standard class, or a UTF-16 name), the title (UTF-16, or 0xFFFF and an ordinal) and WORD 0 for
// no creation data. All little-endian.
#include "DialogTemplate.h"

#include <strings.h>

#include "Encoding.h"
#include "w32/winuser.h"
#include "rtl/little_endian.h"

namespace rc {
namespace {

void Text(std::string& s, const std::string& cp1252) {
    for (char16_t c : Cp1252ToUtf16(cp1252)) le::Put16(s, c);
    le::Put16(s, 0);
}
void AlignDword(std::string& s) {
    while (s.size() % 4) s.push_back('\0');
}

// The predefined classes that a template names by atom.
uint16_t ClassAtom(const std::string& name) {
    static const std::pair<const char*, uint16_t> kAtoms[] = {
        {"Button", 0x0080}, {"Edit", 0x0081}, {"Static", 0x0082},
        {"ListBox", 0x0083}, {"ScrollBar", 0x0084}, {"ComboBox", 0x0085},
    };
    for (auto& a : kAtoms)
        if (::strcasecmp(name.c_str(), a.first) == 0) return a.second;
    return 0;
}

}  // namespace

std::string EncodeDialog(const Dialog& d) {
    std::string s;
    le::Put32(s, d.style);
    le::Put32(s, d.exStyle);
    le::Put16(s, uint16_t(d.controls.size()));
    le::Put16(s, uint16_t(d.x));
    le::Put16(s, uint16_t(d.y));
    le::Put16(s, uint16_t(d.cx));
    le::Put16(s, uint16_t(d.cy));
    le::Put16(s, 0);  // no menu
    le::Put16(s, 0);  // the dialog class
    Text(s, d.caption);
    if (d.style & DS_SETFONT) {
        le::Put16(s, d.pointSize);
        Text(s, d.face);
    }
    for (const Control& c : d.controls) {
        AlignDword(s);
        le::Put32(s, c.style);
        le::Put32(s, c.exStyle);
        le::Put16(s, uint16_t(c.x));
        le::Put16(s, uint16_t(c.y));
        le::Put16(s, uint16_t(c.cx));
        le::Put16(s, uint16_t(c.cy));
        le::Put16(s, c.id);
        if (uint16_t atom = ClassAtom(c.className)) {
            le::Put16(s, 0xFFFF);
            le::Put16(s, atom);
        } else {
            Text(s, c.className);
        }
        if (c.textIsOrdinal) {
            le::Put16(s, 0xFFFF);
            le::Put16(s, c.ordinal);
        } else {
            Text(s, c.text);
        }
        le::Put16(s, 0);  // no creation data
    }
    return s;
}

}  // namespace rc
