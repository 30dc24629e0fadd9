// Parses the standard dialog template: the header, the menu, class, caption and font fields, then
// each item on a DWORD boundary with its class, text and creation data. Texts are UTF-16 in the
// template and become ANSI strings of the machine's code page.
#include "dialog_template.h"

#include <cstring>

#include "host/codepage.h"
#include "window.h"

namespace w32 {
namespace {

class Reader {
public:
    Reader(const BYTE* p, size_t n) : p_(p), n_(n) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return at_; }
    WORD Word() {
        if (at_ + 2 > n_) return Fail();
        WORD v = WORD(p_[at_] | (p_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD lo = Word();
        DWORD hi = Word();
        return lo | (hi << 16);
    }
    short Short() { return short(Word()); }
    std::u16string Wide() {
        std::u16string s;
        for (;;) {
            WORD c = Word();
            if (!ok_ || c == 0) break;
            s.push_back(char16_t(c));
        }
        return s;
    }
    // A menu, class or text field: empty (0), an ordinal (0xFFFF then a WORD) or a string.
    std::string NameOrOrdinal(WORD* ordinal = nullptr) {
        if (at_ + 2 > n_) return Fail(), std::string();
        WORD first = WORD(p_[at_] | (p_[at_ + 1] << 8));
        if (first == 0xFFFF) {
            Word();
            WORD v = Word();
            if (ordinal) *ordinal = v;
            return "#" + std::to_string(v);
        }
        return Utf16ToAnsi(Wide());
    }
    void Bytes(std::vector<BYTE>& out, size_t n) {
        if (at_ + n > n_) {
            Fail();
            return;
        }
        out.assign(p_ + at_, p_ + at_ + n);
        at_ += n;
    }
    void AlignDword() { at_ = (at_ + 3) & ~size_t(3); }

private:
    WORD Fail() {
        ok_ = false;
        at_ = n_;
        return 0;
    }
    const BYTE* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace

bool ParseDialogTemplate(const void* bytes, size_t size, DialogTemplate& out) {
    if (!bytes) return false;
    Reader r(static_cast<const BYTE*>(bytes), size);
    // The extended form begins with the words 1 and 0xFFFF; it is not ours to read.
    out.style = r.Dword();
    if (out.style == 0xFFFF0001u) return false;
    out.exStyle = r.Dword();
    WORD count = r.Word();
    out.x = r.Short();
    out.y = r.Short();
    out.cx = r.Short();
    out.cy = r.Short();
    out.menu = r.NameOrOrdinal();
    out.className = r.NameOrOrdinal();
    out.caption = Utf16ToAnsi(r.Wide());
    if (out.style & DS_SETFONT) {
        out.pointSize = r.Word();
        out.fontName = Utf16ToAnsi(r.Wide());
    }
    if (!r.Ok()) return false;
    for (WORD i = 0; i < count; ++i) {
        r.AlignDword();
        DialogItemTemplate item;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = short(r.Word());
        WORD atom = 0;
        item.className = r.NameOrOrdinal(&atom);
        if (atom) item.className = ClassNameForAtom(atom);
        item.text = r.NameOrOrdinal();
        // In the standard form the size of the creation data counts its own size word.
        WORD extra = r.Word();
        if (extra > 2) r.Bytes(item.creationData, extra - 2u);
        if (!r.Ok()) return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

DialogItemTemplate PixelItem(const char* cls, const std::string& text, DWORD style, int id, int x, int y, int w, int h) {
    DialogItemTemplate it;
    it.className = cls;
    it.text = text;
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.id = id;
    it.x = short(x);
    it.y = short(y);
    it.cx = short(w);
    it.cy = short(h);
    return it;
}

}  // namespace w32
