#include "framework/vst3/HeldHostCalls.h"

#include "framework/vst3/RunLoopObject.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug::vst3 {

// Delivers the held calls; does nothing once cut loose (its owner is going).
class HeldCallTimer final : public RunLoopObject<Linux::ITimerHandler> {
 public:
  explicit HeldCallTimer(HeldHostCalls* owner) : mOwner(owner) {}
  void onTimer() override {
    if (mOwner) mOwner->Deliver();
  }
  void CutLoose() { mOwner = nullptr; }

 private:
  ~HeldCallTimer() override = default;
  HeldHostCalls* mOwner;
};

HeldHostCalls::~HeldHostCalls() { SetHandler(nullptr); }

void HeldHostCalls::SetHandler(IComponentHandler* handler) {
  if (handler == mHandler) return;
  {
    std::lock_guard<std::mutex> lock(mHeldMutex);
    mHeld.clear();
  }
  if (mTimer) {
    mTimer->CutLoose();
    mLoop->unregisterTimer(mTimer);
    mTimer->release();
    mTimer = nullptr;
  }
  if (mLoop) mLoop->release();
  mLoop = nullptr;
  if (handler) handler->addRef();
  if (mHandler) mHandler->release();
  mHandler = handler;
  void* loop = nullptr;
  if (mHandler && mHandler->queryInterface(Linux::IRunLoop::iid, &loop) == kResultOk && loop)
    mLoop = static_cast<Linux::IRunLoop*>(loop);
}

void HeldHostCalls::LeaveHostCall() {
  if (mHostCallDepth.fetch_sub(1, std::memory_order_acq_rel) == 1) DropIdleTimer();
}

void HeldHostCalls::Call(const Pending& call) {
  if (!mHandler) return;
  if (mHostCallDepth.load(std::memory_order_acquire) > 0) {
    {
      std::lock_guard<std::mutex> lock(mHeldMutex);
      // Restarts merge into one; edits keep their order.
      bool merged = false;
      if (call.kind == Kind::kRestart) {
        for (Pending& p : mHeld) {
          if (p.kind != Kind::kRestart) continue;
          p.flags |= call.flags;
          merged = true;
        }
      }
      if (!merged) mHeld.push_back(call);
    }
    ArrangeDelivery();
    return;
  }
  // Whatever waits comes first, so the host hears everything in the order it happened.
  Deliver();
  Make(call);
}

void HeldHostCalls::Make(const Pending& call) {
  switch (call.kind) {
    case Kind::kBegin: mHandler->beginEdit(call.id); break;
    case Kind::kPerform: mHandler->performEdit(call.id, call.value); break;
    case Kind::kEnd: mHandler->endEdit(call.id); break;
    case Kind::kRestart: mHandler->restartComponent(call.flags); break;
  }
}

void HeldHostCalls::ArrangeDelivery() {
  if (!mLoop || mTimer) return;
  mTimer = new HeldCallTimer(this);
  if (mLoop->registerTimer(mTimer, kTimerIntervalMs) != kResultOk) {
    mTimer->CutLoose();
    mTimer->release();
    mTimer = nullptr;
  }
}

void HeldHostCalls::Deliver() {
  if (!mHandler || mHostCallDepth.load(std::memory_order_acquire) > 0) return;
  std::vector<Pending> calls;
  {
    std::lock_guard<std::mutex> lock(mHeldMutex);
    if (mHeld.empty()) return;
    calls.swap(mHeld);
  }
  // The host may call us back from inside these calls (Ardour reads every parameter in its
  // restartComponent); that is no host call of the kind that holds anything.
  ++mDelivering;
  for (const Pending& c : calls) {
    if (!mHandler) break;  // the host took its handler away from inside a call
    Make(c);
  }
  --mDelivering;
}

void HeldHostCalls::DropIdleTimer() {
  if (!mTimer || mDelivering > 0) return;
  {
    std::lock_guard<std::mutex> lock(mHeldMutex);
    if (!mHeld.empty()) return;
  }
  mTimer->CutLoose();
  mLoop->unregisterTimer(mTimer);
  mTimer->release();
  mTimer = nullptr;
}

}  // namespace iplug::vst3
