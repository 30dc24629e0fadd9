// The libwayland-client and libxkbcommon calls the Wayland display backend makes, as tables of
// function pointers filled with dlopen on first use: the program links neither library. The
// protocol code generated at build time calls the core library's wl_proxy_* functions by name;
// wayland_backend.cpp routes those names to this table before it includes that code.
#pragma once
#include <wayland-client-core.h>
#include <xkbcommon/xkbcommon.h>

#include <string>

namespace w32 {

#define LV_WAYLAND_CALLS(F)                                                                                          \
    F(wl_display_connect) F(wl_display_disconnect) F(wl_display_get_fd) F(wl_display_dispatch_pending)               \
    F(wl_display_roundtrip) F(wl_display_flush) F(wl_display_prepare_read) F(wl_display_read_events)                 \
    F(wl_display_cancel_read) F(wl_display_get_error) F(wl_proxy_marshal_flags) F(wl_proxy_add_listener)             \
    F(wl_proxy_destroy) F(wl_proxy_get_version) F(wl_proxy_set_user_data) F(wl_proxy_get_user_data)

#define LV_XKB_CALLS(F)                                                                                             \
    F(xkb_context_new) F(xkb_context_unref) F(xkb_keymap_new_from_string) F(xkb_keymap_unref) F(xkb_state_new)       \
    F(xkb_state_unref) F(xkb_state_update_mask) F(xkb_state_key_get_one_sym) F(xkb_state_key_get_utf8)               \
    F(xkb_state_mod_name_is_active) F(xkb_keymap_key_repeats)

struct WaylandCalls {
#define LV_WAYLAND_FIELD(name) decltype(&::name) name = nullptr;
    LV_WAYLAND_CALLS(LV_WAYLAND_FIELD)
    LV_XKB_CALLS(LV_WAYLAND_FIELD)
#undef LV_WAYLAND_FIELD
};

// Both tables, or null with the reason (a library missing, or one without a call we need).
const WaylandCalls* LoadWaylandCalls(std::string* why);

}  // namespace w32
