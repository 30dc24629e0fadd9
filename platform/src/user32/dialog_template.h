// Reading a dialog template in its standard binary form (DLGTEMPLATE followed by its items).
#pragma once
#include <string>
#include <vector>

#include "w32/windows.h"

namespace w32 {

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;             // the stored WORD, sign-extended: 0xFFFF is -1
    std::string className;  // a predefined class atom becomes its name ("Button", "Edit", "Static")
    std::string text;       // ANSI; an ordinal becomes "#NUMBER"
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string className;
    std::string caption;  // ANSI
    WORD pointSize = 0;
    std::string fontName;
    std::vector<DialogItemTemplate> items;
    // Positions and sizes in pixels instead of dialog units: the platform's own dialogs, laid
    // out from the front end's text measures.
    bool inPixels = false;
};

// A visible child control of a template that the platform builds for its own windows (message
// boxes, the folder browser), placed in pixels.
DialogItemTemplate PixelItem(const char* cls, const std::string& text, DWORD style, int id, int x, int y, int w, int h);

// Parses `size` bytes of a template. False when the bytes are not a standard template (an extended
// one, or data that ends inside a field).
bool ParseDialogTemplate(const void* bytes, size_t size, DialogTemplate& out);

}  // namespace w32
