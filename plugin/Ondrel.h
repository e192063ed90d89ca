#pragma once
// One Ondrel instance: parameters, name, registry client, analyser, heartbeat thread and,
// while the host shows the plug-in's view, the editor.
#include "editor/EditorDelegate.h"
#include "engine/OndrelEngine.h"
#include "engine/Parameters.h"
#include "framework/iplug/IPlugVST3.h"
#include "host/SizeRule.h"
#include "registry/OndrelSHM.h"

#include <atomic>
#include <thread>

namespace ondrel {

class OndrelUI;  // the open editor; made and ended through editor/EditorHandle.h

class Ondrel final : public iplug::IPlugVST3, public EditorDelegate {
 public:
  explicit Ondrel(const iplug::InstanceInfo& info);
  ~Ondrel() override;

  // The framework's editor calls: the editor itself is made and sized by the editor layer.
  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  void OnParentWindowResize(int width, int height) override;
  bool ConstrainEditorResize(int& width, int& height) const override;

  void OnParamChange(int paramIdx) override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  bool ProcessBlockFloat(float** inputs, float** outputs, int nFrames) override;
  void OnReset() override;
  void OnModuleExit() override;

  // What the editor asks of its instance. Main thread only.
  const char* InstanceName() const override { return mInstanceName; }
  void SetInstanceName(const char* name) override;
  const char* PersistedPeerName() const override { return mPersistedPeerName; }
  void SetPersistedPeerName(const char* name) override;
  double ParamValue(int index) const override;
  void BeginParamGesture(int index) override;
  void SetParamFromUI(int index, double plainValue) override;
  void EndParamGesture(int index) override;
  void GetEditorSize(int& width, int& height) const override;
  void StoreEditorSize(int width, int height) override;
  void ResizeEditorFromUI(int width, int height) override;
  void EditorTicked() override { DeliverHeldHostCalls(); }
  iplug::IEditorHost* EditorHost() const override { return GetEditorHost(); }
  OndrelSHM& RegistryClient() override { return mSHM; }

  // The one way a parameter's current value reaches the plug-in's copies and the engine
  // (no registry access): after a change, a reset and a restored state.
  void SyncParam(int paramIdx);
  void SyncAllParams();
  // The engine's view of where a block sits on the host's timeline.
  static HostClocks HostClocksOf(const iplug::ITimeInfo& info);
  // What every block does before the engine's work: the first block's reset and the link.
  void PrepareBlock();

  // With a single lock attempt: the four parameters into the own slot, paramSeq + 1.
  void PublishParams();
  // With a single lock attempt: mRole into the own slot.
  void PublishRole();
  // Copies mInstanceName into the own slot's name (lock budget 1 + 50). Main thread.
  void PublishName();

  using iplug::IPlugVST3::OnParamChange;

  int mEditorWidth = sizerule::kDesignWidth;
  int mEditorHeight = sizerule::kDesignHeight;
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
#ifdef ONDREL_TEST_SEAMS
  // The block's work as it was before the float path (see OndrelEngine::UseFormerPath):
  // asked for through the environment when the instance is made, because a benchmark
  // reaches the bundle only through its binary interface.
  bool mFormerAudioPath = false;
#endif
  std::thread mHeartbeatThread;
  StopSignal mStopHeartbeat;

  static std::atomic<int> sInstanceCounter;
};

}  // namespace ondrel
