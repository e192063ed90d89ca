#pragma once
// One Ondrel instance: parameters, name, registry client, analyser, heartbeat thread and,
// while the host shows the plug-in's view, the editor.
#include "engine/OndrelEngine.h"
#include "engine/Parameters.h"
#include "framework/iplug/IPlugVST3.h"
#include "registry/OndrelSHM.h"

#include <atomic>
#include <thread>

class OndrelUI;

class Ondrel final : public iplug::IPlugVST3 {
 public:
  explicit Ondrel(const iplug::InstanceInfo& info);
  ~Ondrel() override;

  void* OpenWindow(void* parent) override;                      // host/EditorLifecycle.cpp
  void CloseWindow() override;                                  // host/EditorLifecycle.cpp
  void OnParentWindowResize(int width, int height) override;    // host/EditorSizing.cpp
  void OnParamChange(int paramIdx) override;                    // plugin/OndrelAudio.cpp
  bool ConstrainEditorResize(int& width, int& height) const override;  // host/EditorSizing.cpp
  bool SerializeState(iplug::IByteChunk& chunk) const override;        // plugin/StateChunk.cpp
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;  // plugin/OndrelAudio.cpp
  void OnReset() override;                                       // plugin/OndrelAudio.cpp
  void OnModuleExit() override;

  // Called by the editor (rename prompt, peer choice, refresh). Main thread only.
  void SetInstanceName(const char* name);
  void SetPersistedPeerName(const char* name);

  // The one way a parameter's current value reaches the plug-in's copies and the engine
  // (no registry access): after a change, a reset and a restored state.
  void SyncParam(int paramIdx);
  void SyncAllParams();
  // The engine's view of where a block sits on the host's timeline.
  static BlockTime BlockTimeOf(const iplug::ITimeInfo& info);

  // With a single lock attempt: the four parameters into the own slot, paramSeq + 1.
  void PublishParams();
  // With a single lock attempt: mRole into the own slot.
  void PublishRole();
  // Copies mInstanceName into the own slot's name (lock budget 1 + 50). Main thread.
  void PublishName();
  // The audio thread's consistent copy of mPersistedPeerName; false while a main-thread
  // write is in progress (the caller then simply tries again next block).
  bool CopyPersistedPeerName(char (&out)[kNameSize]) const;

  using iplug::IPlugVST3::OnParamChange;

  int mEditorWidth = 720;
  int mEditorHeight = 320;
  char mInstanceName[64] = {};
  bool mHasCustomName = false;
  double mSampleRate = 44100.0;
  OndrelEngine mEngine;
  double mSensitivity = ParamDefault(kSensitivity);
  double mAttackMs = ParamDefault(kAttack);
  double mReleaseMs = ParamDefault(kRelease);
  double mMixDb = ParamDefault(kMix);
  int mRole = static_cast<int>(ParamDefault(kRoleParam));
  OndrelSHM mSHM;
  std::atomic<OndrelUI*> mUI{nullptr};
  char mPersistedPeerName[64] = {};
  bool mPrepared = false;
  std::thread mHeartbeatThread;
  StopSignal mStopHeartbeat;
  // Sequence counter guarding mPersistedPeerName for the audio thread: odd while the main
  // thread rewrites the name (SetPersistedPeerName, state restore).
  std::atomic<uint32_t> mPeerNameSeq{0};

  static std::atomic<int> sInstanceCounter;
};
