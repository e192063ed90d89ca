#pragma once
// The window glue's own connection to the X server and a scoped trap for X errors.
//
// X windows live in the server, so the ids that Pugl and the host hand us work on this
// connection too. Keeping our own connection means our requests never interleave with
// Pugl's or the host's, and an error we cause (a window the host has just destroyed)
// is ours to swallow instead of reaching the host's error handler, whose default ends
// the process.
#include <X11/Xlib.h>
// X.h names an event type ResizeRequest, as does the glue's callback type; the glue never
// needs the event constant.
#undef ResizeRequest

#include "host/WindowGlue.h"

namespace ondrel::glue::x11 {

// The shared connection while some editor retains the glue; opened on first use
// otherwise. Null when no X server answers.
Display* SharedDisplay();

// An error trap on one of our display connections (see glue::ErrorGuard).
class ErrorTrap : public glue::ErrorGuard {
 public:
  explicit ErrorTrap(Display* display) : glue::ErrorGuard(display) {}
};

// Window tree helpers on `display`; all return 0 / false when the window is gone.
Window ParentOf(Display* display, Window w);
// The ancestor of `w` that is a direct child of the root (the top-level frame), or `w`.
Window TopLevelOf(Display* display, Window w);
bool Geometry(Display* display, Window w, int* x, int* y, int* width, int* height);

}  // namespace ondrel::glue::x11
