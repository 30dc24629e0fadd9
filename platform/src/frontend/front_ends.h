// The front ends. Each factory answers null and a reason when it cannot start.
#pragma once
#include <memory>
#include <string>

#include "frontend.h"

namespace w32 {

std::unique_ptr<FrontEnd> MakeScriptFrontEnd(const std::string& path, std::string* why);
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(std::string* why);
std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(std::string* why);

}  // namespace w32
