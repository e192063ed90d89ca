// NanoVG's OpenGL 2 back end, compiled in our own translation unit so that it sees the
// GLAD loader's declarations (the GL 2.1 compatibility functions) before its own code.
// Third-party code: its warnings are silenced for this file only (editor/CMakeLists.txt).
#include <glad/gl.h>

#include "nanovg.h"
#define NANOVG_GL2_IMPLEMENTATION
#include "nanovg_gl.h"
