// NanoVG's core compiled as C++ (the dpf-source copy needs a C++ compiler).
// Warnings are silenced for this third-party unit only (see cmake/OndrelDependencies.cmake).
#include "nanovg.c"
