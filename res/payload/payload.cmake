# The shipped payload: included from res/CMakeLists.txt. Builds the stand-in program, writes
# the product's files with mkcontent and packs them with mkpayload into
#   ${CMAKE_BINARY_DIR}/InstallationData.bin      (the variable LV_PAYLOAD_FILE)
# made by the target `payload`. Whatever attaches the payload to the installer should depend
# on that target (and on the file, for rebuilds).
include_guard(GLOBAL)

set(LV_PAYLOAD_FILE ${CMAKE_BINARY_DIR}/InstallationData.bin)
set(_lv_payload_dir ${CMAKE_CURRENT_LIST_DIR})
set(_lv_content_dir ${CMAKE_BINARY_DIR}/payload-content)
set(_lv_content_files
  lv.exe lv.hlp lv.cnt quadrelle.lvt file_id.diz readme.txt readme.rus order.txt homepage.url
  "Strawberry Fields.bmp" Thicket.bmp opengl32.dll glu32.dll lvuninst.exe)
list(TRANSFORM _lv_content_files PREPEND ${_lv_content_dir}/ OUTPUT_VARIABLE _lv_content_paths)
file(GLOB _lv_text_sources CONFIGURE_DEPENDS ${_lv_payload_dir}/text/*)

add_custom_command(
  OUTPUT ${_lv_content_paths}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_lv_content_dir}
  COMMAND mkcontent --sources ${_lv_payload_dir}/text --standin $<TARGET_FILE:lvstandin> -o ${_lv_content_dir}
  DEPENDS mkcontent lvstandin ${_lv_text_sources}
  COMMENT "Writing the payload's files"
  VERBATIM)

add_custom_command(
  OUTPUT ${LV_PAYLOAD_FILE}
  COMMAND mkpayload build ${_lv_payload_dir}/payload.manifest --root ${_lv_content_dir} -o ${LV_PAYLOAD_FILE}
  COMMAND mkpayload verify ${LV_PAYLOAD_FILE}
  DEPENDS mkpayload ${_lv_payload_dir}/payload.manifest ${_lv_content_paths}
  COMMENT "Packing InstallationData.bin"
  VERBATIM)

add_custom_target(payload ALL DEPENDS ${LV_PAYLOAD_FILE})
