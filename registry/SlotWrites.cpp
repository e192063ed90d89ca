// The owner's writes into its own slot. Each takes the lock itself and re-checks under it
// that the slot is still ours, so no caller outside the registry handles the lock. The
// values are also kept in the client, so that a slot claimed later (by the heartbeat
// thread) starts with them.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

namespace ondrel {

void OndrelSHM::PublishParams(const SlotParams& params) {
  mSensitivity.store(params.sensitivity, std::memory_order_relaxed);
  mAttackMs.store(params.attackMs, std::memory_order_relaxed);
  mReleaseMs.store(params.releaseMs, std::memory_order_relaxed);
  mMixDb.store(params.mixDb, std::memory_order_relaxed);
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (!lock || !a->OwnsLocked()) return;
  InstanceSlot& slot = a->Own();
  slot.sensitivity = params.sensitivity;
  slot.attackMs = params.attackMs;
  slot.releaseMs = params.releaseMs;
  slot.mixDb = params.mixDb;
  slot.paramSeq += 1;
}

void OndrelSHM::PublishRole(int32_t role) {
  std::atomic_ref<int32_t>(mRole).store(role, std::memory_order_relaxed);
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (lock && a->OwnsLocked()) a->Own().role = role;
}

void OndrelSHM::PublishName(const char* name) {
  mOwnName.Set(name);
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kLong);
  if (lock && a->OwnsLocked()) CopyName(a->Own().name, name);
}

void OndrelSHM::AppendEnvelope(const float* points, int count, float fast, float slow, float diff,
                               LockBudget budget) {
  const Attachment* a = Current();
  if (a == nullptr) return;
  // The clock is read before the lock, so the critical section stays a plain copy.
  const int64_t now = RegistryNow();
  RegistryLock lock(a->reg, budget);
  if (!lock || !a->OwnsLocked()) return;
  InstanceSlot& slot = a->Own();
  if (count > 0) RingAppend(slot, points, static_cast<uint32_t>(count));
  slot.envFast = fast;
  slot.envSlow = slow;
  slot.envDiff = diff;
  slot.heartbeat = now;
}

void OndrelSHM::ClearReserved() {
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (lock && a->OwnsLocked()) a->Own().reserved = 0;
}

void OndrelSHM::AdoptFollowedId() {
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (lock && a->OwnsLocked()) mFollowedId.store(a->Own().followedId);
}

void OndrelSHM::DropVanishedLink() {
  mFollowedId.exchange(0);
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kLong);
  if (!lock) return;
  mFollowedId.exchange(0);
  // The slot may have been reclaimed by another instance meanwhile; only our own slot's
  // link is ours to clear.
  if (a->OwnsLocked()) a->Own().followedId = 0;
}

}  // namespace ondrel
