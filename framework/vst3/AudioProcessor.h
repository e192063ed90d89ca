/*
 * Declares the interface through which a host settles speaker layouts, sample size and set-up,
 * then passes audio as ProcessData; it holds no state, and its calls answer with a tresult except
 * latency and tail, which come back as sample counts.
 */
#pragma once
// The audio-thread side of a plug-in: arrangements, set-up and the callback.
#include "framework/vst3/ProcessData.h"
#include "framework/vst3/Speakers.h"

namespace Steinberg::Vst {

inline constexpr uint32 kNoTail = 0;
// The top of the uint32 range, leaving smaller values for finite tails.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
  static constexpr InterfaceId iid = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

}  // namespace Steinberg::Vst
