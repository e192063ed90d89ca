#pragma once
// The host-facing object of one plug-in instance: component, audio processor and edit
// controller at once, wrapping the format-neutral plug-in made by iplug::MakePlug. It
// knows nothing of the product; everything it tells the host comes from the plug-in's
// Config and parameters.
#include "framework/iplug/ChannelIO.h"
#include "framework/iplug/IPlugVST3.h"
#include "framework/vst3/AudioProcessor.h"
#include "framework/vst3/Component.h"
#include "framework/vst3/EditController.h"
#include "framework/vst3/HeldHostCalls.h"
#include "framework/vst3/ProcessContextRequirements.h"

#include <atomic>
#include <memory>
#include <vector>

namespace iplug::vst3 {

// The framework's own bypass parameter ('Byps'): listed after the plug-in's parameters,
// with an id far from theirs so adding parameters never moves it.
inline constexpr Steinberg::Vst::ParamID kBypassParamId = 0x42797073;
// Largest state stream accepted; anything longer is not a state this framework wrote.
inline constexpr int kMaxStateBytes = 1 << 20;

// IComponent and IEditController both declare setState/getState with the same
// signature; one override would serve both tables. These two layers give each table its
// own implementation: the component's state is the plug-in's, the controller has none.
class ComponentSide : public Steinberg::Vst::IComponent {
 public:
  Steinberg::tresult setState(Steinberg::IBStream* state) final {
    return LoadComponentState(state);
  }
  Steinberg::tresult getState(Steinberg::IBStream* state) final {
    return SaveComponentState(state);
  }

 protected:
  virtual Steinberg::tresult LoadComponentState(Steinberg::IBStream* state) = 0;
  virtual Steinberg::tresult SaveComponentState(Steinberg::IBStream* state) = 0;
};

class ControllerSide : public Steinberg::Vst::IEditController {
 public:
  Steinberg::tresult setState(Steinberg::IBStream* state) final {
    return LoadControllerState(state);
  }
  Steinberg::tresult getState(Steinberg::IBStream* state) final {
    return SaveControllerState(state);
  }

 protected:
  virtual Steinberg::tresult LoadControllerState(Steinberg::IBStream* state) = 0;
  virtual Steinberg::tresult SaveControllerState(Steinberg::IBStream* state) = 0;
};

class PluginComponent final : public ComponentSide,
                              public Steinberg::Vst::IAudioProcessor,
                              public ControllerSide,
                              public Steinberg::Vst::IProcessContextRequirements,
                              private IParamEditHost {
 public:
  // Takes ownership of the plug-in; one reference held by the caller.
  explicit PluginComponent(IPlugVST3* plug);
  PluginComponent(const PluginComponent&) = delete;
  PluginComponent& operator=(const PluginComponent&) = delete;

  // Whether queryInterface answers `iid` (asked by the factory before creating).
  static bool SupportsInterface(Steinberg::FIDString iid);
  // The module is exiting: every instance still alive hears OnModuleExit. Main thread.
  static void ModuleExitForLiveInstances();
  IPlugVST3* Plug() const { return mPlug.get(); }
  bool Bypassed() const { return mBypass.load(std::memory_order_relaxed); }

  // FUnknown: any thread.
  Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 addRef() override;
  Steinberg::uint32 release() override;
  // IPluginBase (reached as component and as controller: one object, counted once): main thread.
  Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
  Steinberg::tresult terminate() override;
  // IComponent: main thread.
  Steinberg::tresult getControllerClassId(Steinberg::TUID classId) override;
  Steinberg::tresult setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 getBusCount(Steinberg::Vst::MediaType type,
                               Steinberg::Vst::BusDirection dir) override;
  Steinberg::tresult getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
  Steinberg::tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                    Steinberg::Vst::RoutingInfo& outInfo) override;
  Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                 Steinberg::int32 index, Steinberg::TBool state) override;
  Steinberg::tresult setActive(Steinberg::TBool state) override;
  // IAudioProcessor: process (and, with some hosts, setProcessing) on the audio thread,
  // the rest on the main thread.
  Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                        Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        Steinberg::int32 numOuts) override;
  Steinberg::tresult getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arr) override;
  Steinberg::tresult canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 getLatencySamples() override;
  Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  Steinberg::tresult setProcessing(Steinberg::TBool state) override;
  Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 getTailSamples() override;
  // IProcessContextRequirements: main thread.
  Steinberg::uint32 getProcessContextRequirements() override;
  // IEditController: main thread.
  Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
  Steinberg::int32 getParameterCount() override;
  Steinberg::tresult getParameterInfo(Steinberg::int32 paramIndex,
                                      Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID id,
                                           Steinberg::Vst::ParamValue valueNormalized,
                                           Steinberg::Vst::String128 string) override;
  Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID id,
                                           Steinberg::Vst::TChar* string,
                                           Steinberg::Vst::ParamValue& valueNormalized) override;
  Steinberg::Vst::ParamValue normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                    Steinberg::Vst::ParamValue v) override;
  Steinberg::Vst::ParamValue plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                    Steinberg::Vst::ParamValue plain) override;
  Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id,
                                        Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
  Steinberg::IPlugView* createView(Steinberg::FIDString name) override;

 private:
  ~PluginComponent();
  Steinberg::tresult LoadComponentState(Steinberg::IBStream* state) override;
  Steinberg::tresult SaveComponentState(Steinberg::IBStream* state) override;
  Steinberg::tresult LoadControllerState(Steinberg::IBStream* state) override;
  Steinberg::tresult SaveControllerState(Steinberg::IBStream* state) override;

  // IParamEditHost, main thread: the plug-in's edits, passed to the host's component handler.
  void BeginEdit(int paramIdx) override;
  void PerformEdit(int paramIdx, double normalized) override;
  void EndEdit(int paramIdx) override;
  void ParamValuesChanged() override;
  void DeliverHeldCalls() override;

  // The plug-in's parameter with this host id, or null (the bypass is not one of them).
  IParam* ParamFor(Steinberg::Vst::ParamID id) const;
  // The host id of the plug-in's parameter `paramIdx`.
  static Steinberg::Vst::ParamID IdOf(int paramIdx) {
    return static_cast<Steinberg::Vst::ParamID>(paramIdx);
  }
  bool ReadStream(Steinberg::IBStream* stream, IByteChunk& chunk) const;
  // Which interface a state load came through.
  enum class LoadSide { kNone, kComponent, kController };
  Steinberg::tresult LoadState(Steinberg::IBStream* stream, LoadSide side);
  void AllocateBuffers(int frames);
  void ApplyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  // The host's buses of one process call and the timeline of its first frame.
  struct Block {
    Steinberg::Vst::AudioBusBuffers* mainIn = nullptr;
    Steinberg::Vst::AudioBusBuffers* sideIn = nullptr;  // null while the side-chain bus is off
    Steinberg::Vst::AudioBusBuffers* out = nullptr;
    bool is64 = false;
    ITimeInfo time;
  };
  static ITimeInfo TimeInfoOf(const Steinberg::Vst::ProcessContext* context);
  // Runs ProcessBlock on frames [offset, offset + frames) of the host's buffers (or, for
  // 32-bit ones, the plug-in's float path when it has one); frames never exceeds the
  // buffers' capacity.
  void ProcessPiece(const Block& block, int offset, int frames);
  // The piece through ProcessBlockFloat on the host's floats; false when the plug-in has no
  // float path.
  bool ProcessPieceFloat(const Block& block, int offset, int frames);
  template <typename Sample>
  void Bypass(Steinberg::Vst::ProcessData& data, int n);
  static void Silence(Steinberg::Vst::ProcessData& data, int n, bool is64);

  std::atomic<Steinberg::uint32> mRefs{1};
  std::unique_ptr<IPlugVST3> mPlug;
  int mInitCount = 0;
  bool mActive = false;
  // Whether the audio thread may be using the buffers, for a set-up that comes after
  // activation (see setupProcessing). Reset to kIdle by every setActive.
  enum class Stage { kIdle, kResizing, kStarted };
  std::atomic<Stage> mStage{Stage::kIdle};
  std::atomic<bool> mBypass{false};
  // Every call into the host goes through here: inside the host's own calls it waits.
  HeldHostCalls mHostCalls;
  // Marks one of the host's calls for as long as it runs.
  class InHostCall {
   public:
    explicit InHostCall(HeldHostCalls& calls) : mCalls(calls) { mCalls.EnterHostCall(); }
    ~InHostCall() { mCalls.LeaveHostCall(); }
    InHostCall(const InHostCall&) = delete;
    InHostCall& operator=(const InHostCall&) = delete;

   private:
    HeldHostCalls& mCalls;
  };
  // The last state load, until the other interface's half of the same load has come.
  LoadSide mLoadAwaitingPair = LoadSide::kNone;
  std::vector<uint8_t> mLoadedBytes;

  std::vector<ChannelIO> mIO;
  int mMainIn = 0, mSidechainIn = 0, mMainOut = 0;
  Steinberg::Vst::SpeakerArrangement mArrIn[2] = {0, 0};
  Steinberg::Vst::SpeakerArrangement mArrOut = 0;
  bool mBusActive[3] = {true, false, true};  // main in, side-chain in, main out

  // Allocated at construction and at set-up, never on the audio thread: conversion
  // buffers for every channel, silence for missing inputs, a sink for missing outputs,
  // and the pointer tables handed to ProcessBlock; the float path's silence, sink and
  // tables. mCapacity frames each.
  int mCapacity = 0;
  std::vector<std::vector<double>> mInBuf, mOutBuf;
  std::vector<double> mSilence, mSink;
  std::vector<double*> mInPtrs, mOutPtrs;
  std::vector<float> mSilence32, mSink32;
  std::vector<float*> mInPtrs32, mOutPtrs32;
};

}  // namespace iplug::vst3
