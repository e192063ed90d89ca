// One consistent view of the registry for the editor: peers, link and an envelope history.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <cstring>

namespace ondrel {

bool OndrelSHM::SnapshotForUI(UISnapshot& snap, const char* repairName, float* localBuf,
                              int localLen, float* remoteBuf, int remoteLen) {
  const Attachment* a = Current();
  if (a == nullptr) return false;
  const int64_t now = RegistryNow();
  RegistryLock lock(a->reg, RegistryLock::kSnapshot);
  if (!lock) return false;
  const Registry* reg = a->reg;

  const bool owned = a->OwnsLocked();
  if (owned) mFollowedId.exchange(a->Own().followedId);

  if (repairName != nullptr && repairName[0] != '\0' && mFollowedId.load() == 0) {
    const int k = FindLiveByNameLocked(*a, repairName, now);
    if (k >= 0) LinkLocked(*a, reg->slots[k].id);
  }

  const uint64_t followed = mFollowedId.load();
  snap.followedId = followed;
  snap.count = 0;
  for (const InstanceSlot& slot : reg->slots) {
    if (slot.active != 1 || slot.id == a->id) continue;
    ODInstanceInfo& row = snap.peers[snap.count++];
    row.id = slot.id;
    std::memcpy(row.name, slot.name, kNameSize);
    row.name[kNameSize - 1] = '\0';
    row.role = slot.role;
  }

  // The own history only while the slot is still ours: after a reclaim it is someone else's.
  if (localBuf != nullptr && localLen > 0 && owned) {
    RingReadNewest(a->Own(), localBuf, static_cast<uint32_t>(localLen));
    snap.localValid = true;
  }
  if (remoteBuf != nullptr && remoteLen > 0 && followed != 0) {
    for (const InstanceSlot& slot : reg->slots) {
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
