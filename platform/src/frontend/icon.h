// Icons as pixels, for drawing them in character cells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "w32/windef.h"

namespace w32 {

struct IconPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // row by row, top first; alpha 0 is transparent
};

// The icon that a static control names: a resource of the module (a name, or "#ordinal"), or a
// system icon ordinal (the message-box icons). False when there is no such icon.
bool LoadIconPixels(HINSTANCE inst, const std::string& name, IconPixels& out);

}  // namespace w32
