#pragma once
// A handler we give the host's run loop is an object apart from what it serves: the host may
// keep a reference after it is unregistered, or call it once more, so it counts its own
// references and outlives its owner. What it forwards to is cut loose before the owner goes.
#include "framework/vst3/RunLoop.h"

#include <atomic>

namespace iplug::vst3 {

// The one run-loop interface it answers, and its own count; deleted at the last release.
template <class Interface>
class RunLoopObject : public Interface {
 public:
  RunLoopObject() = default;
  RunLoopObject(const RunLoopObject&) = delete;
  RunLoopObject& operator=(const RunLoopObject&) = delete;

  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override {
    using namespace Steinberg;
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!UidEqual(iid, FUnknown::iid) && !UidEqual(iid, Interface::iid)) return kNoInterface;
    *obj = static_cast<Interface*>(this);
    addRef();
    return kResultOk;
  }
  Steinberg::uint32 addRef() override { return ++mRefs; }
  Steinberg::uint32 release() override {
    const Steinberg::uint32 left = --mRefs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RunLoopObject() = default;

 private:
  std::atomic<Steinberg::uint32> mRefs{1};
};

}  // namespace iplug::vst3
