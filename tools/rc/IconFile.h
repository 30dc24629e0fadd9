// Splits an .ico file into the resources Windows keeps for an icon: one RT_ICON per image and
// an RT_GROUP_ICON directory that names the images by id.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct SplitIcon {
    std::vector<std::string> images;  // the image bytes, to be stored as ids firstId, firstId + 1 ...
    std::string group;                // GRPICONDIR with its entries
};

// Throws std::runtime_error when the file is not a well-formed icon file.
SplitIcon SplitIconFile(const std::string& file, uint16_t firstId);

}  // namespace rc
