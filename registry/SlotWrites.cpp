// The owner's writes into its own slot. Each takes the lock itself and re-checks under it
// that the slot is still ours, so no caller outside the registry handles the lock.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

namespace ondrel {

void OndrelSHM::PublishParams(const SlotParams& params) {
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock || !OwnsSlotLocked()) return;
  InstanceSlot& slot = mRegistry->slots[mSlot];
  slot.sensitivity = params.sensitivity;
  slot.attackMs = params.attackMs;
  slot.releaseMs = params.releaseMs;
  slot.mixDb = params.mixDb;
  slot.paramSeq += 1;
}

void OndrelSHM::PublishRole(int32_t role) {
  std::atomic_ref<int32_t>(mRole).store(role, std::memory_order_relaxed);
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (lock && OwnsSlotLocked()) mRegistry->slots[mSlot].role = role;
}

void OndrelSHM::PublishName(const char* name) {
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kLong);
  if (lock && OwnsSlotLocked()) CopyName(mRegistry->slots[mSlot].name, name);
}

void OndrelSHM::AppendEnvelope(const float* points, int count, float fast, float slow, float diff,
                               LockBudget budget) {
  if (!IsUsable()) return;
  // The clock is read before the lock, so the critical section stays a plain copy.
  const int64_t now = RegistryNow();
  RegistryLock lock(mRegistry, budget);
  if (!lock || !OwnsSlotLocked()) return;
  InstanceSlot& slot = mRegistry->slots[mSlot];
  if (count > 0) RingAppend(slot, points, static_cast<uint32_t>(count));
  slot.envFast = fast;
  slot.envSlow = slow;
  slot.envDiff = diff;
  slot.heartbeat = now;
}

void OndrelSHM::ClearReserved() {
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (lock && OwnsSlotLocked()) mRegistry->slots[mSlot].reserved = 0;
}

void OndrelSHM::AdoptFollowedId() {
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (lock && OwnsSlotLocked()) mFollowedId.store(mRegistry->slots[mSlot].followedId);
}

void OndrelSHM::DropVanishedLink() {
  mFollowedId.exchange(0);
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kLong);
  if (!lock) return;
  mFollowedId.exchange(0);
  // The slot may have been reclaimed by another instance meanwhile; only our own slot's
  // link is ours to clear.
  if (OwnsSlotLocked()) mRegistry->slots[mSlot].followedId = 0;
}

}  // namespace ondrel
