#include "plugin/Ondrel.h"

#include "editor/EditorHandle.h"
#include "engine/Relaxed.h"

#include <cstdio>

std::atomic<int> Ondrel::sInstanceCounter{0};

Ondrel::Ondrel(const iplug::InstanceInfo& info) : iplug::IPlugVST3(info, iplug::GetPlugConfig()) {
  for (int i = 0; i < kNumParams; ++i) {
    const ParamSpec& spec = kParamSpecs[static_cast<size_t>(i)];
    if (spec.enumerated)
      GetParam(i)->InitEnum(spec.name, static_cast<int>(spec.defaultValue), {kRoleNames.begin(), kRoleNames.end()});
    else
      GetParam(i)->InitDouble(spec.name, spec.defaultValue, spec.min, spec.max, spec.step, spec.unit);
  }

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
