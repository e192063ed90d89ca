#pragma once
// The one place that maps the Pugl names this code is written against onto the Pugl
// snapshot shipped by dpf-source (2022 API). Nothing else includes Pugl directly.
extern "C" {
#include <pugl/gl.h>
#include <pugl/pugl.h>
}

namespace ondrel {

// Realize/unrealize events: the snapshot calls them create/destroy (context current).
inline constexpr PuglEventType PUGL_REALIZE = PUGL_CREATE;
inline constexpr PuglEventType PUGL_UNREALIZE = PUGL_DESTROY;

inline PuglStatus puglObscureView(PuglView* view) { return puglPostRedisplay(view); }
inline PuglStatus puglSetWorldClassName(PuglWorld* world, const char* name) {
  return puglSetClassName(world, name);
}
inline PuglStatus puglSetParent(PuglView* view, PuglNativeView parent) {
  return puglSetParentWindow(view, parent);
}

}  // namespace ondrel
