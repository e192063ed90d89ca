#include "plugin/Ondrel.h"

#include "editor/EditorHandle.h"
#include "engine/Relaxed.h"

#include <cstdio>

std::atomic<int> Ondrel::sInstanceCounter{0};

Ondrel::Ondrel(const iplug::InstanceInfo& info) : iplug::IPlugVST3(info, iplug::GetPlugConfig()) {
  GetParam(kSensitivity)->InitDouble("Sensitivity", 0.5, 0.0, 1.0, 0.001);
  GetParam(kAttack)->InitDouble("Attack", 5.0, 0.1, 100.0, 0.1, "ms");
  GetParam(kRelease)->InitDouble("Release", 80.0, 5.0, 2000.0, 1.0, "ms");
  GetParam(kMix)->InitDouble("Mix", 0.0, -24.0, 24.0, 0.1, "dB");
  GetParam(kRoleParam)->InitEnum("Role", kRoleBoth, {"Sender", "Receiver", "Both"});

  SetTailSize(iplug::kInfiniteTail);

  // Numbering is per process and ignores the registry: two hosts both start at #1, which
  // is why links are re-made by name with the lowest slot winning.
  const int number = sInstanceCounter.fetch_add(1) + 1;
  std::snprintf(mInstanceName, sizeof mInstanceName, "Ondrel #%d", number);

  StoreRelaxed(mSHM.mRole, static_cast<int32_t>(mRole));
  mSHM.Open();
  PublishName();
  PublishRole();
  PublishParams();

  // Last, so the thread never sees a half-built instance.
  mHeartbeatThread = std::thread([this] { mSHM.HeartbeatLoop(mStopHeartbeat); });
}

Ondrel::~Ondrel() {
  // The heartbeat must be gone before the slot is released, or a late beat could mark the
  // released slot active again.
  mStopHeartbeat.store(true);
  if (mHeartbeatThread.joinable()) mHeartbeatThread.join();

  editorhandle::DestroyEditor(mUI.exchange(nullptr));

  mSHM.ReleaseSlot();
}

void Ondrel::PublishName() {
  if (!mSHM.IsUsable()) return;
  Registry* reg = mSHM.GetRegistry();
  if (!LockRegistry(reg, kLongRetries, kLongPauseMs)) return;
  if (mSHM.OwnsSlotLocked()) CopyName(mSHM.OwnSlot()->name, mInstanceName);
  UnlockRegistry(reg);
}

void Ondrel::PublishRole() {
  if (!mSHM.IsUsable()) return;
  Registry* reg = mSHM.GetRegistry();
  if (!TryLockRegistry(reg)) return;
  if (mSHM.OwnsSlotLocked()) mSHM.OwnSlot()->role = LoadRelaxed(mRole);
  UnlockRegistry(reg);
}

void Ondrel::PublishParams() {
  if (!mSHM.IsUsable()) return;
  Registry* reg = mSHM.GetRegistry();
  if (!TryLockRegistry(reg)) return;
  if (mSHM.OwnsSlotLocked()) {
    InstanceSlot& slot = *mSHM.OwnSlot();
    slot.sensitivity = static_cast<float>(LoadRelaxed(mSensitivity));
    slot.attackMs = static_cast<float>(LoadRelaxed(mAttackMs));
    slot.releaseMs = static_cast<float>(LoadRelaxed(mReleaseMs));
    slot.mixDb = static_cast<float>(LoadRelaxed(mMixDb));
    slot.paramSeq += 1;
  }
  UnlockRegistry(reg);
}
