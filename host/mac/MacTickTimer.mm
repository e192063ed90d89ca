// The editor's tick on macOS: a run-loop timer on the main run loop in the common modes,
// so it also fires while AppKit tracks the mouse, resizes a window or runs a modal alert.
// VST3 hosts on macOS offer the plug-in no run loop to register with; the main run loop is
// theirs and ours alike.
// Foundation brings CoreFoundation along; the run-loop timer is CoreFoundation's.
#import <Foundation/Foundation.h>

#include "host/TickTimer.h"

#include <new>

namespace ondrel::glue {

struct TickTimer {
  CFRunLoopTimerRef timer = nullptr;  // one reference
  TickCallback callback = nullptr;
  void* ctx = nullptr;
};

namespace {

void Fire(CFRunLoopTimerRef /*timer*/, void* info) {
  auto* t = static_cast<TickTimer*>(info);
  // The callback may stop (and free) this timer: nothing of `t` is touched after it.
  if (t && t->callback) t->callback(t->ctx);
}

}  // namespace

TickTimer* StartTickTimer(double intervalSeconds, TickCallback callback, void* ctx) {
  if (!callback || !(intervalSeconds > 0)) return nullptr;
  auto* t = new (std::nothrow) TickTimer();
  if (!t) return nullptr;
  t->callback = callback;
  t->ctx = ctx;
  // No retain/release callbacks: the timer never outlives the record (StopTickTimer
  // invalidates it before freeing the record).
  CFRunLoopTimerContext context = {0, t, nullptr, nullptr, nullptr};
  t->timer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent() + intervalSeconds,
                                  intervalSeconds, 0, 0, &Fire, &context);
  if (!t->timer) {
    delete t;
    return nullptr;
  }
  CFRunLoopAddTimer(CFRunLoopGetMain(), t->timer, kCFRunLoopCommonModes);
  return t;
}

void StopTickTimer(TickTimer* t) {
  if (!t) return;
  if (t->timer) {
    CFRunLoopTimerInvalidate(t->timer);
    CFRelease(t->timer);
  }
  delete t;
}

}  // namespace ondrel::glue
