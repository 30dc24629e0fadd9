// The Wayland display backend.
#include "display_backend.h"

namespace w32 {
std::unique_ptr<DisplayBackend> OpenWaylandDisplay(std::string* why) {
    *why = "the Wayland display is not supported yet";
    return nullptr;
}
}  // namespace w32
