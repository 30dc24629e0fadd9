# lv_resource_segment(TARGET [RESFILE]): links a program with its resource segment
# (platform/src/kernel32/resources_elf.h). The segment holds the section of RESFILE, a resource
# file from rc, or else an empty section that restool can fill later. Assembled without ccache:
# the included file's bytes are not part of what ccache would hash.
set(LV_RESOURCES_LD ${CMAKE_CURRENT_LIST_DIR}/resources.ld)

function(lv_resource_segment target)
  set(resfile "${ARGN}")
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.s)
  if(resfile)
    set(body "    .incbin \"${resfile}\"\n")
  else()
    # An empty section: its magic, no entries, directory and strings at 32, size 32.
    set(body "    .ascii \"LVRSRC01\"\n    .long 0, 32, 32, 0\n    .quad 32\n")
  endif()
  file(CONFIGURE OUTPUT ${stub} CONTENT
    "    .section .lvresources,\"a\",@progbits\n    .balign 16\n${body}    .section .note.GNU-stack,\"\",@progbits\n")
  target_sources(${target} PRIVATE ${stub})
  if(resfile)
    set_source_files_properties(${stub} PROPERTIES OBJECT_DEPENDS ${resfile})
  endif()
  target_link_options(${target} PRIVATE "LINKER:-T,${LV_RESOURCES_LD}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${LV_RESOURCES_LD})
endfunction()
