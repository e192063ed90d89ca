// The link to the followed peer: set from the editor, repaired by name, read per block.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <cmath>

namespace ondrel {

void OndrelSHM::LinkLocked(const Attachment& a, uint64_t id) {
  mFollowedId.exchange(id);
  // A former owner whose slot went to another instance links nobody from there.
  if (!a.OwnsLocked()) return;
  a.Own().followedId = id;
  if (id == 0) return;
  for (InstanceSlot& slot : a.reg->slots) {
    if (slot.active == 1 && slot.id == id && slot.followedId == 0) {
      slot.followedId = a.id;  // pair up: the peer follows us back
      break;
    }
  }
}

void OndrelSHM::SetRemoteIdLocked(uint64_t id) {
  const Attachment* a = Current();
  if (a == nullptr) {
    mFollowedId.exchange(id);
    return;
  }
  LinkLocked(*a, id);
}

void OndrelSHM::SetRemoteId(uint64_t id) {
  mFollowedId.exchange(id);
  const Attachment* a = Current();
  if (a == nullptr) return;
  RegistryLock lock(a->reg, RegistryLock::kLong);
  if (lock) LinkLocked(*a, id);
}

bool OndrelSHM::TryRepairByName(const char* name) {
  const Attachment* a = Current();
  if (a == nullptr) return false;
  if (mFollowedId.load() != 0) return true;
  if (name == nullptr || name[0] == '\0') return false;
  const int64_t now = RegistryNow();
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (!lock) return false;
  const int k = FindLiveByNameLocked(*a, name, now);
  if (k < 0) return false;
  LinkLocked(*a, a->reg->slots[k].id);
  return true;
}

bool OndrelSHM::ReadRemoteSnapshot(float& fast, float& slow, float& diff) const {
  uint64_t peerId = 0;
  uint32_t writeCount = 0;
  return ReadRemoteSnapshot(fast, slow, diff, peerId, writeCount) == PeerRead::kRead;
}

OndrelSHM::PeerRead OndrelSHM::ReadRemoteSnapshot(float& fast, float& slow, float& diff,
                                                  uint64_t& peerId, uint32_t& writeCount) const {
  fast = 0.0f;
  slow = 0.0f;
  diff = 0.0f;
  peerId = 0;
  writeCount = 0;
  const Attachment* a = Current();
  const uint64_t followed = mFollowedId.load();
  if (a == nullptr || followed == 0) return PeerRead::kNone;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (!lock) return PeerRead::kBusy;
  for (const InstanceSlot& slot : a->reg->slots) {
    if (slot.active == 1 && slot.id == followed) {
      // The values come from another process; only finite ones may reach the audio.
      fast = std::isfinite(slot.envFast) ? slot.envFast : 0.0f;
      slow = std::isfinite(slot.envSlow) ? slot.envSlow : 0.0f;
      diff = std::isfinite(slot.envDiff) ? slot.envDiff : 0.0f;
      peerId = followed;
      writeCount = slot.writeCount;
      return PeerRead::kRead;
    }
  }
  return PeerRead::kNone;
}

int OndrelSHM::FindLiveByNameLocked(const char* name, int64_t now) const {
  const Attachment* a = Current();
  return a != nullptr ? FindLiveByNameLocked(*a, name, now) : -1;
}

int OndrelSHM::FindLiveByNameLocked(const Attachment& a, const char* name, int64_t now) const {
  for (int k = 0; k < kRegistrySlots; ++k) {
    const InstanceSlot& slot = a.reg->slots[k];
    // A dead instance of that name (a crashed host's slot not yet freed) is passed over:
    // linking to it would only be dropped again, and would hide a live one further down.
    if (slot.active == 1 && slot.id != a.id && NamesEqual(slot.name, name) &&
        !StampIsStale(now, slot.heartbeat)) {
      return k;
    }
  }
  return -1;
}

void OndrelSHM::SetPeerName(const char* name) { mPeerName.Set(name); }

bool OndrelSHM::CopyPeerName(char (&out)[kNameSize]) const { return mPeerName.Copy(out); }

}  // namespace ondrel
