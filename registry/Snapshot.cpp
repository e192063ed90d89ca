// One consistent view of the registry for the editor: peers, link and an envelope history.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <cstring>

namespace ondrel {

bool OndrelSHM::SnapshotForUI(UISnapshot& snap, const char* repairName, float* localBuf,
                              int localLen, float* remoteBuf, int remoteLen) {
  if (!IsUsable()) return false;
  const int64_t now = RegistryNow();
  RegistryLock lock(mRegistry, RegistryLock::kSnapshot);
  if (!lock) return false;

  const bool owned = OwnsSlotLocked();
  if (owned) mFollowedId.exchange(mRegistry->slots[mSlot].followedId);

  if (repairName != nullptr && repairName[0] != '\0' && mFollowedId.load() == 0) {
    const int k = FindLiveByNameLocked(repairName, now);
    if (k >= 0) SetRemoteIdLocked(mRegistry->slots[k].id);
  }

  const uint64_t followed = mFollowedId.load();
  snap.followedId = followed;
  snap.count = 0;
  for (const InstanceSlot& slot : mRegistry->slots) {
    if (slot.active != 1 || slot.id == mId) continue;
    ODInstanceInfo& row = snap.peers[snap.count++];
    row.id = slot.id;
    std::memcpy(row.name, slot.name, kNameSize);
    row.name[kNameSize - 1] = '\0';
    row.role = slot.role;
  }

  // The own history only while the slot is still ours: after a reclaim it is someone else's.
  if (localBuf != nullptr && localLen > 0 && owned) {
    RingReadNewest(mRegistry->slots[mSlot], localBuf, static_cast<uint32_t>(localLen));
    snap.localValid = true;
  }
  if (remoteBuf != nullptr && remoteLen > 0 && followed != 0) {
    for (const InstanceSlot& slot : mRegistry->slots) {
      if (slot.active == 1 && slot.id == followed) {
        RingReadNewest(slot, remoteBuf, static_cast<uint32_t>(remoteLen));
        snap.remoteValid = true;
        break;
      }
    }
  }

  return true;
}

}  // namespace ondrel
