// Heartbeats of the own slot and the cleanup of slots whose owners stopped beating.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <chrono>
#include <thread>

namespace {
constexpr int64_t kDeadAfterSeconds = 10;
constexpr int kBeatSleeps = 30;  // 30 x 100 ms between beats; the stop flag is checked
constexpr int kBeatSleepMs = 100;  // before each sleep, so a stop is seen within ~100 ms
}  // namespace

void OndrelSHM::HeartbeatOnce() {
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  // The id test keeps a slot that another instance has claimed from being taken back.
  if (lock && OwnsSlotLocked()) {
    InstanceSlot& slot = mRegistry->slots[mSlot];
    slot.active = 1;
    slot.role = std::atomic_ref<int32_t>(mRole).load(std::memory_order_relaxed);
    slot.heartbeat = RegistryNow();
  }
}

void OndrelSHM::HeartbeatLoop(const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return;
    HeartbeatOnce();
    for (int i = 0; i < kBeatSleeps; ++i) {
      if (stop.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kBeatSleepMs));
    }
  }
}

void OndrelSHM::CleanDead() {
  if (!mIsOpen || mRegistry == nullptr) return;
  const int64_t now = RegistryNow();
  RegistryLock lock(mRegistry, RegistryLock::kLong);
  if (!lock) return;
  int32_t highest = 0;
  for (int k = 0; k < kRegistrySlots; ++k) {
    InstanceSlot& slot = mRegistry->slots[k];
    if (slot.active != 1) continue;
    if (slot.id != mId && now - slot.heartbeat > kDeadAfterSeconds) {
      slot.active = 0;  // everything else stays, so a live owner can take it back
    } else {
      highest = k + 1;
    }
  }
  mRegistry->slotHighWater = highest;
}
