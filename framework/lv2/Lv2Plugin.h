#pragma once
// The host-facing object of one LV2 plug-in instance: the LV2_Handle a host gets from
// instantiate. It wraps the format-neutral plug-in made by iplug::MakePlug and drives it the
// way the VST3 adapter does (parameters, bypass, timeline, state, blocks cut to capacity),
// and knows nothing of the product: ports and Turtle come from the Config and parameters.
#include "framework/iplug/IPlugVST3.h"
#include "framework/lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace iplug::lv2 {

// What a UI open on an instance hears from it.
class Lv2UiLink {
 public:
  // Inside one of the host's calls (the instance's cleanup, another UI's instantiate): the
  // UI no longer has the instance and must not touch it, nor call into the host, again.
  virtual void LoseInstance() = 0;

 protected:
  ~Lv2UiLink() = default;
};

// Largest state accepted on restore; anything longer is not a state this framework wrote.
inline constexpr size_t kMaxStateBytes = 1 << 20;
// The most frames the conversion buffers hold, whatever maximum the host announces: a
// longer run() is processed in pieces, so a bogus announcement cannot exhaust memory.
inline constexpr int kMaxCapacity = 1 << 16;

class Lv2Plugin final : private IParamEditHost {
 public:
  // From the descriptor's instantiate. Null when the rate is unusable or the plug-in cannot
  // be made. Main thread.
  static Lv2Plugin* Create(double sampleRate, const LV2_Feature* const* features);
  // From cleanup. Main thread.
  ~Lv2Plugin() override;
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  IPlugVST3* Plug() const { return mPlug.get(); }
  // Main thread. Installs the handler the plug-in tells its parameter edits to (a UI while
  // it is open); null puts back the adapter's own, which has no one to tell.
  void SetParamEditHost(IParamEditHost* host);
  // Main thread. The UI open on this instance, if any. A UI installed over another takes
  // the instance from it; the instance going first takes itself from its UI, so no UI is
  // left holding a destroyed instance.
  void SetUi(Lv2UiLink* ui);
  Lv2UiLink* Ui() const { return mUi; }
  // What a UI got through instance access, as a live instance of this module; null for
  // anything else (another plug-in's handle, one already cleaned up).
  static Lv2Plugin* FromHandle(void* handle);
  // Frames each piece of a run() may have: the host's maximum block length, within limits.
  int Capacity() const { return mCapacity; }

  // ---- The descriptor's calls ---------------------------------------------------------
  // Any thread the host likes, never during run().
  void ConnectPort(uint32_t port, void* data);
  // Main thread.
  void Activate();
  void Deactivate();
  // Audio thread.
  void Run(uint32_t frames);
  // State extension, main thread (never during run()).
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

 private:
  Lv2Plugin(IPlugVST3* plug, LV2_URID_Map* map, int capacity, double sampleRate);

  // IParamEditHost: an LV2 plug-in tells the host about parameter changes only through a
  // UI's port writes, so without a UI there is no one to tell.
  void BeginEdit(int) override {}
  void PerformEdit(int, double) override {}
  void EndEdit(int) override {}
  void ParamValuesChanged() override {}

  void ApplyControlPorts();
  void ReadEvents();
  // Runs the plug-in on frames [offset, offset + frames) of the ports: through its float path
  // on the ports' own buffers, or converted into doubles when it has none.
  void ProcessPiece(int offset, int frames);
  bool ProcessPieceFloat(size_t at, int frames);
  void PassThrough(uint32_t frames);

  struct Urids {
    LV2_URID atomBlank = 0, atomObject = 0, atomSequence = 0, atomChunk = 0;
    LV2_URID atomLong = 0, atomInt = 0, atomFloat = 0, atomDouble = 0;
    LV2_URID timePosition = 0, timeFrame = 0, timeSpeed = 0;
    LV2_URID stateKey = 0;
  };

  std::unique_ptr<IPlugVST3> mPlug;
  Lv2UiLink* mUi = nullptr;
  bool mHasMap = false;
  Urids mUrids;
  int mNParams = 0;
  int mCapacity = 0;

  // Ports as the host connected them (null until it does).
  const float* mAudioIn[2] = {nullptr, nullptr};
  float* mAudioOut[2] = {nullptr, nullptr};
  std::vector<const float*> mParamPorts;
  const float* mEnabledPort = nullptr;
  const LV2_Atom_Sequence* mEventsPort = nullptr;

  // Audio thread. The last value of each parameter port that was applied; a port is applied
  // only when it differs (so a host that never writes a port leaves the parameter alone).
  std::vector<float> mSeen;
  // Set by a restore: the next run applies every port again (see Restore).
  std::atomic<bool> mPortsStale{true};
  bool mBypassed = false;

  // Audio thread. The song position at the start of the next run, as the last time:Position
  // said and extrapolated by the frames run since at the speed it gave.
  bool mHavePosition = false;
  double mFrame = 0.0;
  double mSpeed = 0.0;

  // Allocated at instantiate, never on the audio thread: conversion buffers for every
  // channel the plug-in takes, silence for inputs the ports do not feed, a sink for outputs
  // they do not carry, and the pointer tables handed to ProcessBlock; the float path's
  // silence, sink and tables. mCapacity frames each.
  std::vector<std::vector<double>> mInBuf, mOutBuf;
  std::vector<double> mSilence;
  std::vector<double*> mInPtrs, mOutPtrs;
  std::vector<float> mSilence32, mSink32;
  std::vector<float*> mInPtrs32, mOutPtrs32;
};

}  // namespace iplug::lv2
