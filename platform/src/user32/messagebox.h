// The message box's dialog, laid out in pixels for its text, caption and type.
#pragma once
#include <string>

#include "dialog_template.h"

namespace w32 {

DialogTemplate MessageBoxTemplate(const std::string& text, const std::string& caption, UINT type);

}  // namespace w32
