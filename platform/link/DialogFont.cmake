# The dialog font travels inside every program built on the platform: Liberation Sans (version 1)
# from Debian's fonts-liberation, taken at build time and never kept in the sources, with its
# licence text beside it (GPL 2 with the font exception: the licence goes with every copy).
# Included by platform/CMakeLists.txt; adds the font to the w32 library.
find_file(LV_DIALOG_FONT_FILE LiberationSans-Regular.ttf
  PATHS /usr/share/fonts/truetype/liberation NO_DEFAULT_PATH REQUIRED)
find_file(LV_DIALOG_FONT_COPYRIGHT copyright PATHS /usr/share/doc/fonts-liberation NO_DEFAULT_PATH REQUIRED)
find_file(LV_GPL2_TEXT GPL-2 PATHS /usr/share/common-licenses NO_DEFAULT_PATH REQUIRED)

# Seen by res/ too, which stores the licence as a resource of build/setup.
set(LV_FONT_DIR ${CMAKE_BINARY_DIR}/fonts CACHE INTERNAL "")
set(LV_DIALOG_FONT_LICENSE ${LV_FONT_DIR}/LiberationSans-LICENSE.txt CACHE INTERNAL "")
file(READ ${LV_DIALOG_FONT_COPYRIGHT} copyright_text)
file(READ ${LV_GPL2_TEXT} gpl_text)
file(CONFIGURE OUTPUT ${LV_DIALOG_FONT_LICENSE} CONTENT
"The dialog font of this program is LiberationSans-Regular.ttf, unmodified, from Debian's
package fonts-liberation. Its source is Debian's source package of the same name
(apt-get source fonts-liberation) and https://github.com/liberationfonts. Its licence follows.

@copyright_text@
------------------------------------------------------------------------------
The GNU General Public License, version 2:

@gpl_text@" @ONLY)

# The bytes themselves, as read-only data with their sizes; the licence ends with a zero byte.
set(stub ${CMAKE_CURRENT_BINARY_DIR}/dialog_font.s)
file(CONFIGURE OUTPUT ${stub} CONTENT
"    .section .rodata.lv_dialog_font,\"a\",@progbits
    .balign 16
    .globl lv_dialog_font_data
lv_dialog_font_data:
    .incbin \"${LV_DIALOG_FONT_FILE}\"
lv_dialog_font_end:
    .balign 8
    .globl lv_dialog_font_size
lv_dialog_font_size:
    .quad lv_dialog_font_end - lv_dialog_font_data
    .globl lv_dialog_font_license
lv_dialog_font_license:
    .incbin \"${LV_DIALOG_FONT_LICENSE}\"
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
set_source_files_properties(${stub} PROPERTIES OBJECT_DEPENDS "${LV_DIALOG_FONT_FILE};${LV_DIALOG_FONT_LICENSE}")
target_sources(w32 PRIVATE ${stub})
