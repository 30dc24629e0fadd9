// The style and id names a script may use (WS_CHILD, SS_ICON, IDOK ...), with their values.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace rc {

std::optional<int64_t> LookupSymbol(const std::string& name);

}  // namespace rc
