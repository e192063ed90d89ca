#pragma once
// Where one audio block sits on the host's timeline. The host tells two clocks, and a real
// host may let either stand still, jump or go missing: the running clock (it keeps counting
// while the transport stops and does not wrap with a cycle) and the song position (it moves
// only while the transport plays). The cursor picks, block by block, the one that actually
// runs, so a sender and a receiver of one process line their values up on the same clock.
#include <cstdint>

namespace ondrel {

// What the host said of one block, before a clock is chosen.
struct HostClocks {
  bool continuousValid = false;  // the running clock
  int64_t continuous = 0;
  bool projectValid = false;  // the song position
  int64_t project = 0;
  bool playing = false;  // the transport plays
};

// The block's place on the chosen clock.
struct BlockTime {
  bool valid = false;       // the host gave a position for this block
  bool continuous = false;  // the position is the host's running clock, not the song position
  int64_t position = 0;     // first frame of the block, in samples
};

// Follows one instance's blocks along the host's clocks. A block continues the previous one
// when the running clock has moved on by exactly the previous block's frames; failing that,
// when the transport plays and the song position has (Ardour, while it exports, passes a
// running clock that stands still at one value in every block while the song position
// advances); failing both, the line breaks: a stopped or jumping transport, a missing
// position and the very first block. Where both run the running clock wins, so instances
// that see the same host agree on the clock.
class TimelineCursor {
 public:
  // Records this block of `frames` frames and places it; `continues` says whether it carries
  // on from the previous block on the clock it is placed on.
  BlockTime Advance(const HostClocks& c, int frames, bool& continues) {
    const bool continuousRuns =
        mHave && c.continuousValid && mContinuousValid && c.continuous == mContinuousNext;
    const bool songRuns = mHave && c.projectValid && c.playing && mProjectValid && mWasPlaying &&
                          c.project == mProjectNext;
    BlockTime t;
    continues = continuousRuns || songRuns;
    if (continuousRuns || (!songRuns && c.continuousValid)) {
      t.valid = true;
      t.continuous = true;
      t.position = c.continuous;
    } else if (c.projectValid) {
      t.valid = true;
      t.position = c.project;
    }
    mHave = t.valid;
    mContinuousValid = c.continuousValid;
    mContinuousNext = c.continuous + frames;
    mProjectValid = c.projectValid;
    mWasPlaying = c.playing;
    mProjectNext = c.project + frames;
    return t;
  }
  void Forget() { mHave = false; }
  // No block recorded yet (or the line was forgotten).
  bool Fresh() const { return !mHave; }

 private:
  bool mHave = false;
  bool mContinuousValid = false;
  bool mProjectValid = false;
  bool mWasPlaying = false;
  int64_t mContinuousNext = 0;
  int64_t mProjectNext = 0;
};

}  // namespace ondrel
