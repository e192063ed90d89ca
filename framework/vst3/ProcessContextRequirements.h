#pragma once
// What a processor asks its host to fill in of each block's ProcessContext. A host that
// supports this interface fills in only the fields asked for; without it a host may fill
// in none.
#include "framework/vst3/Unknown.h"

namespace Steinberg::Vst {

class IProcessContextRequirements : public FUnknown {
 public:
  enum Flags : uint32 {
    kNeedSystemTime = 1 << 0,
    kNeedContinousTimeSamples = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,  // the playing, cycle-active and recording states
  };
  // Main thread, any time after the object is made (hosts ask before processing starts).
  virtual uint32 getProcessContextRequirements() = 0;
  static constexpr InterfaceId iid = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

}  // namespace Steinberg::Vst
