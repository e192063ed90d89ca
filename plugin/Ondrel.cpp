#include "plugin/Ondrel.h"

#include "editor/EditorHandle.h"
#include "engine/Relaxed.h"
#include "plugin/OndrelParams.h"

#include <cstdio>
#ifdef ONDREL_TEST_SEAMS
#include <cstdlib>
#endif

namespace ondrel {

std::atomic<int> Ondrel::sInstanceCounter{0};

Ondrel::Ondrel(const iplug::InstanceInfo& info) : iplug::IPlugVST3(info, iplug::GetPlugConfig()) {
  InitParams(*this);

  SetTailSize(iplug::kInfiniteTail);

#ifdef ONDREL_TEST_SEAMS
  const char* former = std::getenv("ONDREL_TEST_FORMER_AUDIO_PATH");
  mFormerAudioPath = former != nullptr && former[0] == '1';
  mEngine.UseFormerPath(mFormerAudioPath);
#endif

  // Numbering is per process and ignores the registry: two hosts both start at #1, which
  // is why links are re-made by name with the lowest slot winning.
  const int number = sInstanceCounter.fetch_add(1) + 1;
  std::snprintf(mInstanceName, sizeof mInstanceName, "Ondrel #%d", number);

  SlotInit init;
  init.name = mInstanceName;
  init.role = mRole;
  init.sensitivity = static_cast<float>(mSensitivity);
  init.attackMs = static_cast<float>(mAttackMs);
  init.releaseMs = static_cast<float>(mReleaseMs);
  init.mixDb = static_cast<float>(mMixDb);
  mSHM.Open(init);
  PublishName();
  PublishRole();
  PublishParams();

  // Last, so the thread never sees a half-built instance.
  mHeartbeatThread = std::thread([this] { mSHM.HeartbeatLoop(mStopHeartbeat); });
}

Ondrel::~Ondrel() {
  // The heartbeat must be gone before the slot is released, or a late beat could mark the
  // released slot active again.
  mStopHeartbeat.RequestStop();
  if (mHeartbeatThread.joinable()) mHeartbeatThread.join();

  editorhandle::DestroyEditor(mUI.exchange(nullptr));

  mSHM.ReleaseSlot();
}

// The host unloads the bundle with this instance alive: the heartbeat thread would run on
// in unmapped code, and the slot would look alive until it went stale. The destructor, if
// the host still calls it, finds both done (joining and releasing happen once).
void Ondrel::OnModuleExit() {
  mStopHeartbeat.RequestStop();
  if (mHeartbeatThread.joinable()) mHeartbeatThread.join();
  mSHM.ReleaseSlot();
}

void Ondrel::PublishName() { mSHM.PublishName(mInstanceName); }

void Ondrel::PublishRole() { mSHM.PublishRole(LoadRelaxed(mRole)); }

void Ondrel::PublishParams() {
  SlotParams params;
  params.sensitivity = static_cast<float>(LoadRelaxed(mSensitivity));
  params.attackMs = static_cast<float>(LoadRelaxed(mAttackMs));
  params.releaseMs = static_cast<float>(LoadRelaxed(mReleaseMs));
  params.mixDb = static_cast<float>(LoadRelaxed(mMixDb));
  mSHM.PublishParams(params);
}

}  // namespace ondrel
