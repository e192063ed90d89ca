// On Linux the tick comes from the VST3 host's IRunLoop (the framework registers the
// editor's timer and the X connection with it), so the plug-in keeps no timer of its own.
#include "host/TickTimer.h"

namespace ondrel::glue {

TickTimer* StartTickTimer(double /*intervalSeconds*/, TickCallback /*callback*/, void* /*ctx*/) {
  return nullptr;
}

void StopTickTimer(TickTimer* /*timer*/) {}

}  // namespace ondrel::glue
