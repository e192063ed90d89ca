// The link to the followed peer: set from the editor, repaired by name, read per block.
#include "registry/OndrelSHM.h"

#include <cmath>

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
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock) return false;
  for (const InstanceSlot& slot : mRegistry->slots) {
    if (slot.active == 1 && slot.id != mId && NamesEqual(slot.name, name)) {
      SetRemoteIdLocked(slot.id);
      return true;
    }
  }
  return false;
}

bool OndrelSHM::ReadRemoteSnapshot(float& fast, float& slow, float& diff) const {
  fast = 0.0f;
  slow = 0.0f;
  diff = 0.0f;
  const uint64_t followed = mFollowedId.load();
  if (!mIsOpen || mRegistry == nullptr || followed == 0) return false;
  RegistryLock lock(mRegistry, RegistryLock::kSingle);
  if (!lock) return false;
  bool found = false;
  for (const InstanceSlot& slot : mRegistry->slots) {
    if (slot.active == 1 && slot.id == followed) {
      // The values come from another process; only finite ones may reach the audio.
      fast = std::isfinite(slot.envFast) ? slot.envFast : 0.0f;
      slow = std::isfinite(slot.envSlow) ? slot.envSlow : 0.0f;
      diff = std::isfinite(slot.envDiff) ? slot.envDiff : 0.0f;
      found = true;
      break;
    }
  }
  return found;
}
