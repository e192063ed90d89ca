#pragma once
// A repeating timer on the main thread, owned by the plug-in, for platforms whose hosts
// offer the plug-in no run loop of their own to register with.
//
// macOS: a run-loop timer on the main run loop in the common modes, so the editor keeps
// ticking while AppKit tracks the mouse or runs a modal alert. Linux: the VST3 host's
// IRunLoop drives the tick (through the framework's IEditorHost), so StartTickTimer
// returns null there and the caller registers with the host instead.
//
// Main thread only. The callback may stop its own timer; nothing touches the timer after
// the callback returns.
namespace ondrel::glue {

struct TickTimer;
using TickCallback = void (*)(void* ctx);

// Starts firing `callback(ctx)` every `intervalSeconds`, the first time one interval from
// now. Null when this platform leaves the tick to the host, or the timer could not be made.
TickTimer* StartTickTimer(double intervalSeconds, TickCallback callback, void* ctx);
// Stops and frees it; null is ignored.
void StopTickTimer(TickTimer* timer);

}  // namespace ondrel::glue
