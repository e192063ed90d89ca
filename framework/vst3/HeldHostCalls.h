#pragma once
// Calls into the host that the plug-in wants to make while the host is inside one of its own
// calls on the main thread (a state or preset load, an activation, a processing set-up). Hosts
// hold their own locks there: Ardour keeps one across a whole preset load and blocks for good
// when the plug-in calls restartComponent from inside setState. Such calls are held here and
// made once the host's main thread is ours again: from a timer on the run loop the host's
// component handler offers, or from the editor's tick. With neither, they wait for the next of
// them; a host that never offers one hears no notice of a state load, which it made itself and
// so already knows. Outside the host's calls everything goes straight through, in order.
#include "framework/vst3/ComponentHandler.h"
#include "framework/vst3/RunLoop.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace iplug::vst3 {

class HeldCallTimer;

class HeldHostCalls {
 public:
  // How often the handler's run loop looks for held calls while any wait.
  static constexpr int kTimerIntervalMs = 20;

  HeldHostCalls() = default;
  ~HeldHostCalls();
  HeldHostCalls(const HeldHostCalls&) = delete;
  HeldHostCalls& operator=(const HeldHostCalls&) = delete;

  // Main thread. Where the calls go (null: nowhere); its run loop, if it offers one, is
  // where held calls are made. Calls held for an earlier handler are dropped.
  void SetHandler(Steinberg::Vst::IComponentHandler* handler);
  bool HasHandler() const { return mHandler != nullptr; }

  // Brackets of the host's own calls (any thread a host uses for them, never the audio
  // thread's process).
  void EnterHostCall() { mHostCallDepth.fetch_add(1, std::memory_order_acq_rel); }
  void LeaveHostCall();

  // Main thread: the calls themselves.
  void BeginEdit(Steinberg::Vst::ParamID id) { Call({Kind::kBegin, id, 0, 0}); }
  void PerformEdit(Steinberg::Vst::ParamID id, double normalized) {
    Call({Kind::kPerform, id, normalized, 0});
  }
  void EndEdit(Steinberg::Vst::ParamID id) { Call({Kind::kEnd, id, 0, 0}); }
  void RestartComponent(Steinberg::int32 flags) { Call({Kind::kRestart, 0, 0, flags}); }

  // Main thread, from a callback of our own (the timer, the editor's tick): makes what is
  // held, unless the host is inside one of its calls right now.
  void Deliver();

 private:
  enum class Kind { kBegin, kPerform, kEnd, kRestart };
  struct Pending {
    Kind kind;
    Steinberg::Vst::ParamID id;
    double value;
    Steinberg::int32 flags;
  };
  void Call(const Pending& call);
  void Make(const Pending& call);
  void ArrangeDelivery();
  // The timer stays registered while calls wait; once idle it goes at the end of the next
  // host call, never from inside its own callback (some run loops break on that).
  void DropIdleTimer();

  std::atomic<int> mHostCallDepth{0};
  int mDelivering = 0;  // main thread: inside Deliver (the host may call us from there)
  Steinberg::Vst::IComponentHandler* mHandler = nullptr;  // one reference held
  Steinberg::Linux::IRunLoop* mLoop = nullptr;            // the handler's; one reference held
  HeldCallTimer* mTimer = nullptr;                        // registered with mLoop; one reference
  std::mutex mHeldMutex;  // a host may load state off its main thread
  std::vector<Pending> mHeld;
};

}  // namespace iplug::vst3
