// GUIDs as text ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}), for the call trace.
#pragma once
#include <string>

#include "w32/windef.h"

namespace w32 {
std::string GuidToString(const GUID& g);
}
