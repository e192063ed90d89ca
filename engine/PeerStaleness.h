#pragma once
// Tells a followed peer that has stopped publishing (its host died, froze or stopped
// processing) from one that is merely quiet. The registry has no fine publish time (the
// heartbeat is whole seconds), but a sending peer's ring writeCount advances with every
// publish (4000 points a second whenever it processes, silence included). The receiver
// remembers when, in its own samples, the count last moved; after about 100 ms without a
// move the peer's last onset is no longer believed, so the gain falls back to the Mix gain
// with its usual 50 ms fall instead of staying at the last boost. It also stands in for a
// read that found the registry's lock held elsewhere, with what it saw last. Audio thread
// only.
#include <algorithm>
#include <cstdint>

namespace ondrel {

class PeerStaleness {
 public:
  static constexpr double kStaleSeconds = 0.1;

  // Called once per block with what the read returned; gives the onset to use.
  float Onset(bool found, uint64_t peerId, uint32_t writeCount, float onset, int frames,
              double sampleRate) {
    if (!found) {
      mPeerId = 0;
      return onset;
    }
    mOnset = onset;
    if (peerId != mPeerId) {
      mPeerId = peerId;
      mWriteCount = writeCount;
      mSeenMoving = false;
      mSamplesSince = 0;
      return onset;
    }
    if (writeCount != mWriteCount) {
      mWriteCount = writeCount;
      mSeenMoving = true;
      mSamplesSince = 0;
      return onset;
    }
    // Only a peer seen publishing can be seen to stop: one whose ring never moved while we
    // followed it (a peer in role Receiver, or one that was idle before we linked) keeps
    // its values as they are.
    if (!mSeenMoving) return onset;
    mSamplesSince += frames > 0 ? static_cast<uint64_t>(frames) : 0;
    // A receiver with very long blocks sees a peer's publishes only once a block; two of
    // its blocks without a move are needed before it calls a peer silent.
    const double limit = std::max(kStaleSeconds * sampleRate, 2.0 * static_cast<double>(frames));
    return static_cast<double>(mSamplesSince) > limit ? 0.0f : onset;
  }

  // Called instead of Onset for a block whose read found the lock held elsewhere, which
  // tells nothing about the peer: what the last read found stands, as a read in which the
  // count did not move, so a lock that stays held still ends a boost.
  float OnsetWhileBusy(int frames, double sampleRate) {
    if (mPeerId == 0) return 0.0f;
    return Onset(true, mPeerId, mWriteCount, mOnset, frames, sampleRate);
  }

  // Whether the last read (or the one a busy block stood in for) found the peer.
  bool Following() const { return mPeerId != 0; }

 private:
  uint64_t mPeerId = 0;
  uint32_t mWriteCount = 0;
  uint64_t mSamplesSince = 0;
  float mOnset = 0.0f;  // as the last read found it
  bool mSeenMoving = false;
};

}  // namespace ondrel
