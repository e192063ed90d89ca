/*
 * A bus layout is a mask of speaker bits, and its channel count is computed from them.
 */
#pragma once
// Speaker arrangements: one bit per speaker.
#include "framework/vst3/Types.h"

namespace Steinberg::Vst::SpeakerArr {

inline constexpr Speaker kSpeakerL = 1 << 0;
inline constexpr Speaker kSpeakerR = 1 << 1;
inline constexpr Speaker kSpeakerM = 1 << 19;

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline int32 getChannelCount(SpeakerArrangement arr) {
  // Counts the set bits: kStereo has two, kMono one, kEmpty none.
  return static_cast<int32>(__builtin_popcountll(arr));
}

}  // namespace Steinberg::Vst::SpeakerArr
