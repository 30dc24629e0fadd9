// The font that draws what the dialog font has no glyph for: Japanese, Chinese and Korean text on
// machines whose code page is 932, 936, 949 or 950. It is asked of the desktop's own font
// configuration (fontconfig, loaded at run time when the system has it), which knows the fonts
// installed for each language; no such font is carried inside the program.
#pragma once
#include <string>

namespace w32 {

struct FontFile {
    std::string path;  // empty when none was found
    int index = 0;     // the face in a collection (.ttc)
};

// The language whose script a code page's double-byte characters are written in ("ja", "zh-cn",
// "ko", "zh-tw"), or null for the other code pages.
const char* LanguageOfCodePage(unsigned codePage);

// The system's preferred sans-serif font file for a language (fontconfig's answer), or an empty
// path when fontconfig is not installed or knows no font for it.
FontFile FindFontForLanguage(const char* language);

}  // namespace w32
