// Encodes a dialog in the standard (not extended) binary template form.
#pragma once
#include <string>

#include "Script.h"

namespace rc {

std::string EncodeDialog(const Dialog& dialog);

}  // namespace rc
