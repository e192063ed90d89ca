# Finds every third-party piece and turns it into a target. Each failure names the
# Debian package that supplies the missing piece (tools/setup-deps.sh installs them all).

function(ondrel_require cond what package)
  if(NOT ${cond})
    message(FATAL_ERROR "Ondrel: ${what} not found. Install the Debian package '${package}' "
                        "(or run tools/setup-deps.sh).")
  endif()
endfunction()

# --- Boost.Interprocess (header-only) ---------------------------------------
find_path(ONDREL_BOOST_INCLUDE boost/interprocess/shared_memory_object.hpp)
ondrel_require(ONDREL_BOOST_INCLUDE "Boost.Interprocess headers" "libboost-dev")
add_library(ondrel_boost INTERFACE)
target_include_directories(ondrel_boost SYSTEM INTERFACE ${ONDREL_BOOST_INCLUDE})
find_package(Threads REQUIRED)
target_link_libraries(ondrel_boost INTERFACE Threads::Threads)
if(NOT APPLE)
  target_link_libraries(ondrel_boost INTERFACE rt)  # shm_open lives in libc on macOS
endif()

# --- NanoVG and Pugl sources from dpf-source --------------------------------
set(ONDREL_NANOVG_DIR "/usr/share/dpf/dgl/src/nanovg" CACHE PATH "NanoVG source directory")
set(ONDREL_PUGL_DIR "/usr/share/dpf/dgl/src/pugl-upstream" CACHE PATH "Pugl source directory")
set(ONDREL_FONT_FILE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH
    "TrueType font embedded as the editor's face 'sans'")
if(NOT EXISTS "${ONDREL_NANOVG_DIR}/nanovg.c")
  set(_nvg FALSE)
else()
  set(_nvg TRUE)
endif()
ondrel_require(_nvg "NanoVG sources (${ONDREL_NANOVG_DIR}/nanovg.c)" "dpf-source")
if(APPLE)
  set(_pugl_probe "${ONDREL_PUGL_DIR}/src/mac_gl.m")
else()
  set(_pugl_probe "${ONDREL_PUGL_DIR}/src/x11_gl.c")
endif()
if(NOT EXISTS "${_pugl_probe}")
  set(_pugl FALSE)
else()
  set(_pugl TRUE)
endif()
ondrel_require(_pugl "Pugl sources (${_pugl_probe})" "dpf-source")
if(NOT EXISTS "${ONDREL_FONT_FILE}")
  set(_font FALSE)
else()
  set(_font TRUE)
endif()
ondrel_require(_font "DejaVu Sans (${ONDREL_FONT_FILE})" "fonts-dejavu-core")

# --- LV2 (the Linux bundle's second format) ----------------------------------
# The LV2 API is its headers; the bundle links nothing of LV2's.
if(NOT APPLE)
  find_path(ONDREL_LV2_INCLUDE lv2/core/lv2.h)
  ondrel_require(ONDREL_LV2_INCLUDE "LV2 headers (lv2/core/lv2.h)" "lv2-dev")
  add_library(ondrel_lv2_headers INTERFACE)
  target_include_directories(ondrel_lv2_headers SYSTEM INTERFACE ${ONDREL_LV2_INCLUDE})
endif()

# --- The window system and OpenGL ------------------------------------------
if(APPLE)
  # AppKit for the views and the prompt, OpenGL for the context, CoreVideo for Pugl's
  # display-refresh query. Code signing is the packager's (ad hoc unless told otherwise).
  find_library(ONDREL_COCOA Cocoa REQUIRED)
  find_library(ONDREL_OPENGL_FW OpenGL REQUIRED)
  find_library(ONDREL_COREVIDEO CoreVideo REQUIRED)
else()
  find_package(X11)
  ondrel_require(X11_FOUND "X11 development files" "libx11-dev")
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL COMPONENTS OpenGL GLX)
  ondrel_require(OpenGL_FOUND "OpenGL development files" "libgl-dev")
endif()

# --- GLAD: generate a GL 2.1 compatibility loader into the build tree --------
find_program(ONDREL_GLAD glad)
ondrel_require(ONDREL_GLAD "the glad generator" "python3-glad")
set(ONDREL_GLAD_OUT "${CMAKE_BINARY_DIR}/glad")
if(NOT EXISTS "${ONDREL_GLAD_OUT}/src/gl.c")
  execute_process(
    COMMAND ${ONDREL_GLAD} --api gl:compatibility=2.1 --extensions "" --reproducible --quiet
            --out-path ${ONDREL_GLAD_OUT} c
    RESULT_VARIABLE _glad_rc OUTPUT_QUIET ERROR_VARIABLE _glad_err)
  if(NOT _glad_rc EQUAL 0)
    message(FATAL_ERROR "Ondrel: the glad generator failed (${_glad_rc}): ${_glad_err}")
  endif()
endif()
add_library(ondrel_glad STATIC ${ONDREL_GLAD_OUT}/src/gl.c)
target_include_directories(ondrel_glad SYSTEM PUBLIC ${ONDREL_GLAD_OUT}/include)

# --- Pugl (X11 + GL back end; AppKit + GL on macOS) ---------------------------
if(APPLE)
  add_library(ondrel_pugl STATIC
    ${ONDREL_PUGL_DIR}/src/common.c
    ${ONDREL_PUGL_DIR}/src/internal.c
    ${ONDREL_PUGL_DIR}/src/mac.m
    ${ONDREL_PUGL_DIR}/src/mac_gl.m)
  # Objective-C classes share one namespace per process: every plug-in that carries Pugl
  # would define PuglWrapperView, and the host would pick one at random. Ours get our names.
  target_compile_definitions(ondrel_pugl PRIVATE
    PuglWrapperView=OndrelPuglWrapperView
    PuglWindow=OndrelPuglWindow
    PuglWindowDelegate=OndrelPuglWindowDelegate
    PuglOpenGLView=OndrelPuglOpenGLView
    GL_SILENCE_DEPRECATION)
  # Pugl's AppKit code counts its references by hand.
  target_compile_options(ondrel_pugl PRIVATE -w -fno-objc-arc)
  target_link_libraries(ondrel_pugl PUBLIC ${ONDREL_COCOA} ${ONDREL_OPENGL_FW} ${ONDREL_COREVIDEO} m)
else()
  add_library(ondrel_pugl STATIC
    ${ONDREL_PUGL_DIR}/src/common.c
    ${ONDREL_PUGL_DIR}/src/internal.c
    ${ONDREL_PUGL_DIR}/src/x11.c
    ${ONDREL_PUGL_DIR}/src/x11_gl.c)
  target_link_libraries(ondrel_pugl PUBLIC ${X11_X11_LIB} ${X11_Xext_LIB} OpenGL::GL OpenGL::GLX m dl)
endif()
target_include_directories(ondrel_pugl SYSTEM PUBLIC ${ONDREL_PUGL_DIR}/include)
target_compile_definitions(ondrel_pugl PUBLIC PUGL_STATIC PUGL_DISABLE_DEPRECATED
                           PUGL_NO_INCLUDE_GL_H PUGL_NO_INCLUDE_GLU_H)
if(NOT APPLE)
  target_compile_options(ondrel_pugl PRIVATE -w)
endif()

# --- NanoVG (GL2 back end) ----------------------------------------------------
# NanoVG from dpf-source only compiles as C++; its GL2 back end lives in our own
# translation unit (editor/NanoVGBackend.cpp) so that it sees the GLAD header first.
add_library(ondrel_nanovg STATIC ${CMAKE_CURRENT_LIST_DIR}/../editor/third_party_nanovg.cpp)
target_include_directories(ondrel_nanovg SYSTEM PUBLIC ${ONDREL_NANOVG_DIR})
target_compile_options(ondrel_nanovg PRIVATE -w)
target_link_libraries(ondrel_nanovg PUBLIC ondrel_glad m)

add_library(ondrel_gfx INTERFACE)
target_link_libraries(ondrel_gfx INTERFACE ondrel_nanovg ondrel_pugl ondrel_glad)

# --- Tests and benchmarks -----------------------------------------------------
if(ONDREL_BUILD_TESTS)
  find_package(GTest)
  ondrel_require(GTest_FOUND "GoogleTest" "libgtest-dev")
  # The LV2 tests host the bundle through lilv and run the LV2 command-line tools.
  if(NOT APPLE)
    find_package(PkgConfig)
    ondrel_require(PkgConfig_FOUND "pkg-config" "pkg-config")
    pkg_check_modules(ONDREL_LILV IMPORTED_TARGET GLOBAL lilv-0)
    ondrel_require(ONDREL_LILV_FOUND "lilv (pkg-config module lilv-0)" "liblilv-dev")
    foreach(spec "lv2_validate;lv2-dev" "sord_validate;sordi" "lv2info;lilv-utils"
                 "lv2apply;lilv-utils")
      list(GET spec 0 program)
      list(GET spec 1 package)
      string(MAKE_C_IDENTIFIER "ONDREL_PROGRAM_${program}" var)
      find_program(${var} ${program})
      ondrel_require(${var} "${program}" "${package}")
    endforeach()
  endif()
endif()
if(ONDREL_BUILD_BENCH)
  find_package(benchmark)
  ondrel_require(benchmark_FOUND "Google Benchmark" "libbenchmark-dev")
endif()
