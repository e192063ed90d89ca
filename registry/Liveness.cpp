// Heartbeats of the own slot, the cleanup of slots whose owners stopped beating, and the
// heartbeat thread's other rounds: a lock left by a dead process, a link to a peer that
// has gone.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <chrono>

namespace ondrel {

namespace {
constexpr int64_t kDeadAfterSeconds = 10;
// The thread wakes every half second for its cheap rounds and beats every sixth wake
// (3 s), so a live instance misses three beats before anyone judges it dead.
constexpr auto kTick = std::chrono::milliseconds(500);
constexpr int kTicksPerBeat = 6;
}  // namespace

bool OndrelSHM::StampIsStale(int64_t now, int64_t heartbeat) {
  // A stamp far ahead of now comes from a clock that was set back; left alone it would
  // look live until the clock caught up, holding its slot (and its segment) hostage.
  return now - heartbeat > kDeadAfterSeconds || heartbeat - now > kDeadAfterSeconds;
}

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

bool OndrelSHM::RecoverLockFromDeadHolder() {
  Registry* reg = mRegistry;
  if (!mIsOpen || reg == nullptr) return false;
  const uint32_t holder = LockHolder(reg);
  // A holder seen on two looks in a row has held the lock for a long critical section or
  // not at all any more; only then is the process asked about (one system call).
  const bool sameAsLastLook = holder != 0 && holder == mLastLockHolder;
  mLastLockHolder = holder;
  if (!sameAsLastLook) return false;
  if (!TakeOverFromDeadHolder(reg, holder)) return false;
  UnlockRegistry(reg);
  mLastLockHolder = 0;
  return true;
}

void OndrelSHM::HeartbeatLoop(StopSignal& stop) {
  for (int tick = 0; !stop.StopRequested(); ++tick) {
    if (tick % kTicksPerBeat == 0) HeartbeatOnce();
    // The other rounds start one tick later: an instance just built takes the lock only
    // once while its host starts feeding it audio.
    if (tick > 0) {
      RecoverLockFromDeadHolder();
      if (tick % kTicksPerBeat == 0) CleanDead();
      WatchLink();
    }
    if (stop.WaitFor(kTick)) return;
  }
}

void OndrelSHM::WatchLink() {
  if (!IsUsable()) return;
  char peerName[kNameSize];
  const bool haveName = CopyPeerName(peerName) && peerName[0] != '\0';
  const int64_t now = RegistryNow();
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock || !OwnsSlotLocked()) return;
  mFollowedId.store(mRegistry->slots[mSlot].followedId);
  const uint64_t followed = mFollowedId.load();
  if (followed != 0) {
    bool alive = false;
    for (const InstanceSlot& slot : mRegistry->slots) {
      if (slot.active == 1 && slot.id == followed) {
        alive = !StampIsStale(now, slot.heartbeat);
        break;
      }
    }
    if (alive) return;
    // Gone, or silent past the dead rule: drop the link so that the next instance of the
    // peer's name is followed instead (the persisted name is kept for that).
    mFollowedId.exchange(0);
    mRegistry->slots[mSlot].followedId = 0;
  }
  if (haveName) {
    const int k = FindLiveByNameLocked(peerName, now);
    if (k >= 0) SetRemoteIdLocked(mRegistry->slots[k].id);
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
    if (slot.id != mId && StampIsStale(now, slot.heartbeat)) {
      slot.active = 0;  // everything else stays, so a live owner can take it back
    } else {
      highest = k + 1;
    }
  }
  mRegistry->slotHighWater = highest;
}

}  // namespace ondrel
