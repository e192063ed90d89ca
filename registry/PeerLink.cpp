// The link to the followed peer: set from the editor, repaired by name, read per block.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <cmath>

namespace ondrel {

void OndrelSHM::SetRemoteIdLocked(uint64_t id) {
  mFollowedId.exchange(id);
  // A former owner whose slot went to another instance links nobody from there.
  if (!OwnsSlotLocked()) return;
  mRegistry->slots[mSlot].followedId = id;
  if (id == 0) return;
  for (InstanceSlot& slot : mRegistry->slots) {
    if (slot.active == 1 && slot.id == id && slot.followedId == 0) {
      slot.followedId = mId;  // pair up: the peer follows us back
      break;
    }
  }
}

void OndrelSHM::SetRemoteId(uint64_t id) {
  mFollowedId.exchange(id);
  if (!IsUsable()) return;
  RegistryLock lock(mRegistry, RegistryLock::kLong);
  if (lock) SetRemoteIdLocked(id);
}

bool OndrelSHM::TryRepairByName(const char* name) {
  if (!IsUsable()) return false;
  if (mFollowedId.load() != 0) return true;
  if (name == nullptr || name[0] == '\0') return false;
  const int64_t now = RegistryNow();
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock) return false;
  const int k = FindLiveByNameLocked(name, now);
  if (k < 0) return false;
  SetRemoteIdLocked(mRegistry->slots[k].id);
  return true;
}

bool OndrelSHM::ReadRemoteSnapshot(float& fast, float& slow, float& diff) const {
  uint64_t peerId = 0;
  uint32_t writeCount = 0;
  return ReadRemoteSnapshot(fast, slow, diff, peerId, writeCount);
}

bool OndrelSHM::ReadRemoteSnapshot(float& fast, float& slow, float& diff, uint64_t& peerId,
                                   uint32_t& writeCount) const {
  fast = 0.0f;
  slow = 0.0f;
  diff = 0.0f;
  peerId = 0;
  writeCount = 0;
  const uint64_t followed = mFollowedId.load();
  if (!mIsOpen || mRegistry == nullptr || followed == 0) return false;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock) return false;
  for (const InstanceSlot& slot : mRegistry->slots) {
    if (slot.active == 1 && slot.id == followed) {
      // The values come from another process; only finite ones may reach the audio.
      fast = std::isfinite(slot.envFast) ? slot.envFast : 0.0f;
      slow = std::isfinite(slot.envSlow) ? slot.envSlow : 0.0f;
      diff = std::isfinite(slot.envDiff) ? slot.envDiff : 0.0f;
      peerId = followed;
      writeCount = slot.writeCount;
      return true;
    }
  }
  return false;
}

int OndrelSHM::FindLiveByNameLocked(const char* name, int64_t now) const {
  if (mRegistry == nullptr) return -1;
  for (int k = 0; k < kRegistrySlots; ++k) {
    const InstanceSlot& slot = mRegistry->slots[k];
    // A dead instance of that name (a crashed host's slot not yet freed) is passed over:
    // linking to it would only be dropped again, and would hide a live one further down.
    if (slot.active == 1 && slot.id != mId && NamesEqual(slot.name, name) &&
        !StampIsStale(now, slot.heartbeat)) {
      return k;
    }
  }
  return -1;
}

void OndrelSHM::SetPeerName(const char* name) {
  char next[kNameSize];
  CopyName(next, name);
  const uint32_t seq = mPeerNameSeq.load(std::memory_order_relaxed);
  mPeerNameSeq.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < kNameSize; ++i) std::atomic_ref<char>(mPeerName[i]).store(next[i], std::memory_order_relaxed);
  mPeerNameSeq.store(seq + 2, std::memory_order_release);
}

bool OndrelSHM::CopyPeerName(char (&out)[kNameSize]) const {
  const uint32_t before = mPeerNameSeq.load(std::memory_order_acquire);
  if (before & 1u) return false;
  for (int i = 0; i < kNameSize; ++i) {
    out[i] = std::atomic_ref<char>(const_cast<char&>(mPeerName[i])).load(std::memory_order_relaxed);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (mPeerNameSeq.load(std::memory_order_relaxed) != before) return false;
  out[kNameSize - 1] = '\0';
  return true;
}

}  // namespace ondrel
