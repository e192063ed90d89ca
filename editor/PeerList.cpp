// The editor's per-tick view of the registry: live peers, the followed peer, the scope
// history; plus keeping the persisted peer name in step and the periodic dead-slot sweep.
#include "editor/OndrelUI.h"
#include "engine/Parameters.h"

#include <cstring>

namespace ondrel {

namespace {
// Refreshes between two dead-slot sweeps: about one second of ticks.
constexpr int kCleanEveryTicks = 60;

bool PeersDiffer(const std::vector<ODInstanceInfo>& shown, const ODInstanceInfo* rows, int count) {
  if (shown.size() != static_cast<size_t>(count)) return true;
  for (int i = 0; i < count; ++i) {
    const ODInstanceInfo& a = shown[static_cast<size_t>(i)];
    const ODInstanceInfo& b = rows[i];
    if (a.id != b.id || a.role != b.role || std::strncmp(a.name, b.name, kNameSize - 1) != 0) {
      return true;
    }
  }
  return false;
}
}  // namespace

void OndrelUI::RefreshPeerList() {
  if (mPlugin == nullptr) return;
  OndrelSHM& shm = mPlugin->RegistryClient();
  if (!shm.mIsOpen) return;

  // Sized before the snapshot so that nothing allocates while the registry lock is held.
  // The snapshot lands in mScopeNext and is swapped in only when it differs, so an
  // unchanged history costs no frame.
  if (mScope.size() != static_cast<size_t>(kScopeLen)) {
    mScope.assign(kScopeLen, 0.0f);
    mDirty = true;
  }
  if (mScopeNext.size() != static_cast<size_t>(kScopeLen)) mScopeNext.assign(kScopeLen, 0.0f);
  if (mPeers.capacity() < static_cast<size_t>(kRegistrySlots)) mPeers.reserve(kRegistrySlots);

  const int role = static_cast<int>(mPlugin->ParamValue(kRoleParam));
  float* localBuf = nullptr;
  float* remoteBuf = nullptr;
  if (role == kRoleReceiver) {
    remoteBuf = mScopeNext.data();
  } else {
    localBuf = mScopeNext.data();
  }

  OndrelSHM::UISnapshot snap;
  snap.followedId = 0;
  snap.count = 0;
  snap.localValid = false;
  snap.remoteValid = false;
  if (!shm.SnapshotForUI(snap, mPlugin->PersistedPeerName(), localBuf,
                         localBuf != nullptr ? kScopeLen : 0, remoteBuf,
                         remoteBuf != nullptr ? kScopeLen : 0)) {
    return;  // lock busy or no slot: keep the last picture; the next tick tries again
  }

  // A history the snapshot could not read (no followed peer, slot gone) leaves the last
  // one shown. Compared bitwise, so that a history holding NaN still equals itself.
  const bool scopeRead = role == kRoleReceiver ? snap.remoteValid : snap.localValid;
  if (scopeRead &&
      std::memcmp(mScopeNext.data(), mScope.data(), mScope.size() * sizeof(float)) != 0) {
    mScope.swap(mScopeNext);
    mScopeDirty = true;
  }

  int count = snap.count;
  if (count < 0) count = 0;
  if (count > kRegistrySlots) count = kRegistrySlots;
  if (PeersDiffer(mPeers, snap.peers, count)) mDirty = true;
  mPeers.assign(snap.peers, snap.peers + count);
  for (ODInstanceInfo& row : mPeers) row.name[kNameSize - 1] = '\0';

  mRemoteId = snap.followedId;
  if (mRemoteId != 0) {
    const ODInstanceInfo* followed = nullptr;
    for (const ODInstanceInfo& row : mPeers) {
      if (row.id == mRemoteId) {
        followed = &row;
        break;
      }
    }
    if (followed != nullptr) {
      // A peer renamed by its user keeps the link across a project reload.
      if (!NamesEqual(mPlugin->PersistedPeerName(), followed->name)) {
        mPlugin->SetPersistedPeerName(followed->name);
      }
    } else {
      // The followed peer has gone. The persisted name stays, so that the next instance
      // of that name (a reloaded track, a restarted host) is linked again by name.
      shm.DropVanishedLink();
      mRemoteId = 0;
    }
  }

  if (mTickCount >= kCleanEveryTicks - 1) {
    shm.CleanDead();
    mTickCount = 0;
  } else {
    ++mTickCount;
  }
}

}  // namespace ondrel
