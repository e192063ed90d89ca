# ondrel_add_vst3_bundle(<target> BUNDLE_NAME <name> OUTPUT_DIR <dir> [MODULEINFO <json.in>]
#                        [BUNDLE_ID <id>] [VERSION <x.y.z>] SOURCES ... LIBRARIES ...)
# Linux: <dir>/<name>.vst3/Contents/x86_64-linux/<name>.so
# macOS: <dir>/<name>.vst3/Contents/{Info.plist, PkgInfo, MacOS/<name>}
# Both: Contents/Resources/moduleinfo.json, and only the VST3 entry points exported.

# Writes the macOS bundle's Info.plist to <out>. Also used by the test build on Linux, which
# checks the file the Mac bundle gets.
function(ondrel_write_info_plist out)
  cmake_parse_arguments(B "" "BUNDLE_NAME;BUNDLE_ID;VERSION" "" ${ARGN})
  if(NOT CMAKE_OSX_DEPLOYMENT_TARGET)
    set(CMAKE_OSX_DEPLOYMENT_TARGET "10.13")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Info.plist.in ${out} @ONLY)
endfunction()

function(ondrel_add_vst3_bundle target)
  cmake_parse_arguments(B "" "BUNDLE_NAME;OUTPUT_DIR;MODULEINFO;BUNDLE_ID;VERSION" "SOURCES;LIBRARIES" ${ARGN})
  set(bundle "${B_OUTPUT_DIR}/${B_BUNDLE_NAME}.vst3")
  add_library(${target} MODULE ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${B_BUNDLE_NAME}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    OBJCXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${B_LIBRARIES})
  if(APPLE)
    # A plain Mach-O bundle laid out by hand (not CMake's BUNDLE property, which would
    # write an Info.plist of its own). Signing is left to the packager: ad hoc by default,
    # which is what an unsigned arm64 binary needs to load at all.
    set(exports ${PROJECT_SOURCE_DIR}/framework/vst3/Vst3Exports.mac.txt)
    set_target_properties(${target} PROPERTIES
      SUFFIX ""
      LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS")
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${exports} -Wl,-dead_strip)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    ondrel_write_info_plist("${bundle}/Contents/Info.plist"
      BUNDLE_NAME ${B_BUNDLE_NAME} BUNDLE_ID ${B_BUNDLE_ID} VERSION ${B_VERSION})
    file(WRITE "${bundle}/Contents/PkgInfo" "BNDL????")
    set(ONDREL_CODESIGN_IDENTITY "-" CACHE STRING "codesign identity for the bundle ('-': ad hoc)")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND codesign --force --sign "${ONDREL_CODESIGN_IDENTITY}" "${bundle}"
      COMMENT "Signing ${B_BUNDLE_NAME}.vst3 (${ONDREL_CODESIGN_IDENTITY})")
  else()
    set(exports ${PROJECT_SOURCE_DIR}/framework/vst3/Vst3Exports.map)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
      -Wl,--version-script=${exports})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  endif()
  if(B_MODULEINFO)
    configure_file(${B_MODULEINFO} "${bundle}/Contents/Resources/moduleinfo.json" @ONLY)
  endif()
  set_property(TARGET ${target} PROPERTY ONDREL_BUNDLE_DIR "${bundle}")
endfunction()

# ondrel_add_lv2_bundle(<target> BUNDLE_NAME <name> OUTPUT_DIR <dir> TURTLE_TOOL <target>
#                       [WITH_UI] SOURCES ... LIBRARIES ...)
# Linux: <dir>/<name>.lv2/{manifest.ttl, <name>.ttl, <name>.so}. Only lv2_descriptor and
# lv2ui_descriptor are exported. The Turtle is written at build time by TURTLE_TOOL, run as
#   <tool> --out-dir <bundle> --binary <name>.so --ttl <name>.ttl [--with-ui]
function(ondrel_add_lv2_bundle target)
  cmake_parse_arguments(B "WITH_UI" "BUNDLE_NAME;OUTPUT_DIR;TURTLE_TOOL" "SOURCES;LIBRARIES" ${ARGN})
  set(bundle "${B_OUTPUT_DIR}/${B_BUNDLE_NAME}.lv2")
  add_library(${target} MODULE ${B_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${B_BUNDLE_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${bundle}"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${B_LIBRARIES})
  set(exports ${PROJECT_SOURCE_DIR}/framework/lv2/Lv2Exports.map)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
    -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})

  set(ui_flag)
  if(B_WITH_UI)
    set(ui_flag --with-ui)
  endif()
  set(ttl "${bundle}/manifest.ttl" "${bundle}/${B_BUNDLE_NAME}.ttl")
  add_custom_command(OUTPUT ${ttl}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}"
    COMMAND $<TARGET_FILE:${B_TURTLE_TOOL}> --out-dir "${bundle}"
            --binary "${B_BUNDLE_NAME}.so" --ttl "${B_BUNDLE_NAME}.ttl" ${ui_flag}
    DEPENDS ${B_TURTLE_TOOL}
    COMMENT "Describing ${B_BUNDLE_NAME}.lv2 (manifest.ttl, ${B_BUNDLE_NAME}.ttl)"
    VERBATIM)
  add_custom_target(${target}_ttl DEPENDS ${ttl})
  add_dependencies(${target} ${target}_ttl)
  set_property(TARGET ${target} PROPERTY ONDREL_BUNDLE_DIR "${bundle}")
endfunction()
