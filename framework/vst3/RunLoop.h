/*
 * A plug-in implements the two handler interfaces and registers them with IRunLoop, which the host
 * implements and which calls onFDIsSet or onTimer back.
 */
#pragma once
// The host's main-thread run loop on Linux: timers and file-descriptor readiness.
#include "framework/vst3/Unknown.h"

namespace Steinberg::Linux {

using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;
  static constexpr InterfaceId iid = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
  static constexpr InterfaceId iid = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  // Takes no descriptor: the handler pointer alone names the registration, so pass the same one.
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // The interval is a period: 16 asks for about 62 calls a second.
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr InterfaceId iid = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

}  // namespace Steinberg::Linux
