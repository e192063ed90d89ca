#pragma once
// NanoVG with the declarations of its OpenGL 2 back end (implemented in NanoVGBackend.cpp).
// The GL types come from the GLAD loader, which must be seen first.
#include <glad/gl.h>

#include "nanovg.h"
#ifndef NANOVG_GL2
#define NANOVG_GL2 1
#endif
#include "nanovg_gl.h"
