// The dialog font through FreeType. Liberation Sans (a free sans-serif face from Debian's
// fonts-liberation, carried inside the program with its licence: platform/link/DialogFont.cmake)
// is rasterised with its own hinting, in two-level (monochrome) mode, as the bitmap dialog
// fonts of the classic look are: crisp strokes one pixel wide, and integer advances so that a
// measured width is exactly the drawn one.
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "font_fallback.h"
#include "host/codepage.h"
#include "screen.h"

// The font file's bytes and its licence text, linked into the program.
extern "C" const unsigned char lv_dialog_font_data[];
extern "C" const uint64_t lv_dialog_font_size;
extern "C" const char lv_dialog_font_license[];

namespace w32 {
namespace {

// Names the carried font in DialogFontPath(); it is no file on the machine.
const char kEmbeddedName[] = "(built in) LiberationSans-Regular.ttf";

// When the program was built without the font: Liberation Sans 1 first, as carried (its own
// instructions fit the strokes to whole pixels at dialog sizes, which two-level rendering needs;
// version 2's leave neighbouring glyphs touching).
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

struct Library {
    FT_Library lib = nullptr;
    std::string path;
    FontFile fallback;  // for the double-byte characters of the machine's code page
    bool fallbackTried = false;
    std::map<int, std::unique_ptr<DialogFont>> byScale;
    bool tried = false;
    bool saidWhy = false;
};

Library& Lib() {
    static Library l;
    return l;
}

bool FileExists(const char* p) {
    struct stat st;
    return ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

void Init() {
    Library& l = Lib();
    if (l.tried) return;
    l.tried = true;
    if (FT_Init_FreeType(&l.lib) != 0) {
        l.lib = nullptr;
        return;
    }
    // The font's own instructions in full, in both directions, as two-level rendering needs: the
    // newer interpreter ignores horizontal hints, which runs neighbouring glyphs into each other.
    FT_UInt classic = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(l.lib, "truetype", "interpreter-version", &classic);
    if (lv_dialog_font_size > 0) {
        l.path = kEmbeddedName;
        return;
    }
    for (const char* p : kFontFiles)
        if (FileExists(p)) {
            l.path = p;
            break;
        }
}

}  // namespace

DialogFont::DialogFont(void* face, int scale) : face_(face), scale_(scale) {
    FT_Face f = static_cast<FT_Face>(face);
    // The ascender as the hinted font reports it, so the baseline sits on a whole pixel.
    ascent_ = int((f->size->metrics.ascender + 63) / 64);
    // Centre the font's own line in the 13-pixel line of the dialog font.
    int fontLine = int((f->size->metrics.ascender - f->size->metrics.descender + 63) / 64);
    ascent_ += (LineHeight() - fontLine) / 2;
}

const DialogFont* DialogFont::At(int scale) {
    if (scale < 1) scale = 1;
    Init();
    Library& l = Lib();
    auto it = l.byScale.find(scale);
    if (it != l.byScale.end()) return it->second.get();
    FT_Face face = nullptr;
    bool embedded = l.path == kEmbeddedName;
    FT_Error opened = !l.lib || l.path.empty() ? FT_Err_Cannot_Open_Resource
                      : embedded ? FT_New_Memory_Face(l.lib, lv_dialog_font_data, FT_Long(lv_dialog_font_size), 0, &face)
                                 : FT_New_Face(l.lib, l.path.c_str(), 0, &face);
    if (opened != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(kFontPixels * scale)) != 0) {
        if (face) FT_Done_Face(face);
        if (!l.saidWhy) {
            l.saidWhy = true;
            std::fprintf(stderr, "w32: no dialog font: install fonts-liberation (looked for %s)\n", kFontFiles[0]);
        }
        l.byScale[scale] = nullptr;
        return nullptr;
    }
    auto font = std::make_unique<DialogFont>(face, scale);
    const DialogFont* raw = font.get();
    l.byScale[scale] = std::move(font);
    return raw;
}

namespace {
// A character the dialog font lacks comes from the fallback face when that has it, else it is '?'.
Glyph Rasterise(FT_Face f, char32_t c, FT_Face fallback = nullptr) {
    Glyph g;
    FT_UInt index = FT_Get_Char_Index(f, FT_ULong(c));
    if (index == 0 && fallback && c != U' ') {
        if (FT_UInt other = FT_Get_Char_Index(fallback, FT_ULong(c))) {
            f = fallback;
            index = other;
        }
    }
    if (index == 0 && c != U' ') index = FT_Get_Char_Index(f, FT_ULong(U'?'));
    if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return g;
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0) return g;
    FT_GlyphSlot s = f->glyph;
    g.advance = int((s->advance.x + 32) / 64);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.width = int(s->bitmap.width);
    g.height = int(s->bitmap.rows);
    g.coverage.assign(size_t(g.width * g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = s->bitmap.buffer + y * s->bitmap.pitch;
        for (int x = 0; x < g.width; ++x)
            if (row[x / 8] & (0x80 >> (x % 8))) g.coverage[size_t(y * g.width + x)] = 255;
    }
    return g;
}
}  // namespace

const Glyph& DialogFont::GlyphOf(char32_t c) const {
    FT_Face f = static_cast<FT_Face>(face_);
    if (c == U'\t') c = U' ';
    if (c >= 0x20 && c < 0x7F) {
        if (ascii_.empty()) {
            ascii_.reserve(0x5F);
            for (char32_t a = 0x20; a < 0x7F; ++a) ascii_.push_back(Rasterise(f, a));
        }
        return ascii_[size_t(c - 0x20)];
    }
    for (auto& [code, g] : others_)
        if (code == c) return g;
    others_.emplace_back(c, Rasterise(f, c, static_cast<FT_Face>(FallbackFace())));
    return others_.back().second;
}

void* DialogFont::FallbackFace() const {
    if (fallbackTried_) return fallback_;
    fallbackTried_ = true;
    Library& l = Lib();
    if (!l.fallbackTried) {
        l.fallbackTried = true;
        const char* language = LanguageOfCodePage(AnsiCodePage());
        if (language) {
            l.fallback = FindFontForLanguage(language);
            if (l.fallback.path.empty())
                std::fprintf(stderr, "w32: no font for the text of code page %u (language %s) was found through "
                                     "fontconfig: such characters are drawn as '?'\n", AnsiCodePage(), language);
        }
    }
    FT_Face face = nullptr;
    if (!l.fallback.path.empty() &&
        FT_New_Face(l.lib, l.fallback.path.c_str(), FT_Long(l.fallback.index), &face) == 0) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(kFontPixels * scale_)) == 0) {
            fallback_ = face;
        } else {
            FT_Done_Face(face);
        }
    }
    return fallback_;
}

int DialogFont::Width(const std::u32string& text) const {
    int w = 0;
    for (char32_t c : text) w += GlyphOf(c).advance;
    return w;
}

int DialogFont::Width(const std::string& ansi) const { return Width(AnsiToCodePoints(ansi)); }

int DialogTextWidth(const std::string& ansi) {
    if (const DialogFont* f = DialogFont::At(1)) return f->Width(ansi);
    return int(AnsiToCodePoints(ansi).size()) * 6;
}

const char* DialogFontLicense() { return lv_dialog_font_license; }

std::string DialogFontPath() {
    Init();
    return Lib().path;
}

std::u32string AnsiToCodePoints(const std::string& ansi) { return Utf8ToCodePoints(AnsiToUtf8(ansi)); }

}  // namespace w32
