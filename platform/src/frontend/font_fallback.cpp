// Asking fontconfig, loaded with dlopen, for a language's font (see font_fallback.h). Only the few
// functions of its public interface that a match needs are looked up; their declarations are
// written here from its documentation.
#include "font_fallback.h"

#include <dlfcn.h>

namespace w32 {
namespace {

using FcPattern = void;
using FcConfig = void;
using FcChar8 = unsigned char;
using FcBool = int;
enum FcResult { FcResultMatch = 0 };
enum FcMatchKind { FcMatchPattern = 0 };

struct Fontconfig {
    FcBool (*init)();
    FcPattern* (*nameParse)(const FcChar8*);
    FcBool (*configSubstitute)(FcConfig*, FcPattern*, FcMatchKind);
    void (*defaultSubstitute)(FcPattern*);
    FcPattern* (*fontMatch)(FcConfig*, FcPattern*, FcResult*);
    FcResult (*getString)(const FcPattern*, const char*, int, FcChar8**);
    FcResult (*getInteger)(const FcPattern*, const char*, int, int*);
    FcResult (*getLangSet)(const FcPattern*, const char*, int, void**);
    int (*langSetHasLang)(const void*, const FcChar8*);
    void (*destroy)(FcPattern*);
};

template <typename F>
bool Look(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

const Fontconfig* Load() {
    static Fontconfig fc;
    static const Fontconfig* loaded = [] () -> const Fontconfig* {
        void* lib = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        bool ok = Look(lib, "FcInit", fc.init) && Look(lib, "FcNameParse", fc.nameParse) &&
                  Look(lib, "FcConfigSubstitute", fc.configSubstitute) &&
                  Look(lib, "FcDefaultSubstitute", fc.defaultSubstitute) && Look(lib, "FcFontMatch", fc.fontMatch) &&
                  Look(lib, "FcPatternGetString", fc.getString) && Look(lib, "FcPatternGetInteger", fc.getInteger) &&
                  Look(lib, "FcPatternGetLangSet", fc.getLangSet) && Look(lib, "FcLangSetHasLang", fc.langSetHasLang) &&
                  Look(lib, "FcPatternDestroy", fc.destroy);
        if (!ok || !fc.init()) return nullptr;  // the library stays loaded: its caches live in it
        return &fc;
    }();
    return loaded;
}

}  // namespace

const char* LanguageOfCodePage(unsigned codePage) {
    switch (codePage) {
        case 932: return "ja";
        case 936: return "zh-cn";
        case 949: return "ko";
        case 950: return "zh-tw";
        default: return nullptr;
    }
}

FontFile FindFontForLanguage(const char* language) {
    FontFile found;
    const Fontconfig* fc = language ? Load() : nullptr;
    if (!fc) return found;
    std::string query = std::string("sans-serif:lang=") + language;
    FcPattern* pattern = fc->nameParse(reinterpret_cast<const FcChar8*>(query.c_str()));
    if (!pattern) return found;
    fc->configSubstitute(nullptr, pattern, FcMatchPattern);
    fc->defaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    FcPattern* match = fc->fontMatch(nullptr, pattern, &result);
    fc->destroy(pattern);
    if (!match) return found;
    // fontconfig answers with its best font even when none covers the language; such an answer
    // would only draw the same boxes or question marks.
    FcChar8* file = nullptr;
    void* langs = nullptr;
    bool covers = fc->getLangSet(match, "lang", 0, &langs) == FcResultMatch && langs &&
                  fc->langSetHasLang(langs, reinterpret_cast<const FcChar8*>(language)) != 2 /* FcLangDifferentLang */;
    if (covers && fc->getString(match, "file", 0, &file) == FcResultMatch && file) {
        found.path = reinterpret_cast<const char*>(file);
        if (fc->getInteger(match, "index", 0, &found.index) != FcResultMatch) found.index = 0;
    }
    fc->destroy(match);
    return found;
}

}  // namespace w32
