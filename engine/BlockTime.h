#pragma once
// Where one audio block sits on the host's timeline, in the plain form the engine uses:
// the plug-in fills it from whatever the host told, preferring the clock that keeps running.
#include <cstdint>

namespace ondrel {

struct BlockTime {
  bool valid = false;       // the host gave a position for this block
  bool continuous = false;  // the position is the host's running clock, not the song position
  int64_t position = 0;     // first frame of the block, in samples
};

// Follows one instance's blocks along the timeline: a block continues the previous one only
// when it starts where that one ended, on the same clock. A transport standing still, a
// loop or locate jump, a missing position and the very first block all break the line.
class TimelineCursor {
 public:
  // Records this block; true when it continues the previous one.
  bool Advance(const BlockTime& t, int frames) {
    const bool continues = t.valid && mHave && t.continuous == mContinuous && t.position == mNext;
    mHave = t.valid;
    mContinuous = t.continuous;
    mNext = t.position + frames;
    return continues;
  }
  void Forget() { mHave = false; }
  // No block recorded yet (or the line was forgotten).
  bool Fresh() const { return !mHave; }

 private:
  bool mHave = false;
  bool mContinuous = false;
  int64_t mNext = 0;
};

}  // namespace ondrel
