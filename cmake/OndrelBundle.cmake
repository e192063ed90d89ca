# ondrel_add_vst3_bundle(<target> BUNDLE_NAME <name> OUTPUT_DIR <dir> SOURCES ... LIBRARIES ...)
# Builds <dir>/<name>.vst3/Contents/x86_64-linux/<name>.so with only the three VST3
# entry points exported, and writes Contents/Resources/moduleinfo.json next to it.
function(ondrel_add_vst3_bundle target)
  cmake_parse_arguments(B "" "BUNDLE_NAME;OUTPUT_DIR;MODULEINFO" "SOURCES;LIBRARIES" ${ARGN})
  set(bundle "${B_OUTPUT_DIR}/${B_BUNDLE_NAME}.vst3")
  add_library(${target} MODULE ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${B_BUNDLE_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${B_LIBRARIES})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/vst3/Vst3Exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/framework/vst3/Vst3Exports.map)
  if(B_MODULEINFO)
    configure_file(${B_MODULEINFO} "${bundle}/Contents/Resources/moduleinfo.json" @ONLY)
  endif()
  set_property(TARGET ${target} PROPERTY ONDREL_BUNDLE_DIR "${bundle}")
endfunction()
