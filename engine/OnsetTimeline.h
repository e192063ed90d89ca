#pragma once
// The onset values of the senders of this host process, each stamped with its place on the
// host's timeline, so that a receiver in the same process can apply a value at the position
// where it occurred instead of once per block. It never leaves the process (the shared
// registry keeps its format); it is fixed in size and lock-free: a sender's audio thread
// writes its own channel, receivers' audio threads read it, and neither waits or allocates.
//
// Values are kept per cell: a run of CellFrames() samples (0.25 ms or less). A cell holds
// the onset value of its last sample, so a value at a position never stands for audio
// that comes before it.
#include "engine/BlockTime.h"

#include <atomic>
#include <cstdint>

namespace ondrel {

class OnsetTimeline {
 public:
  static constexpr int kChannels = 16;  // as many senders as the registry holds
  static constexpr int kCells = 4096;   // per channel, a power of two: about a second

  // Samples per cell at a sample rate: a quarter of a millisecond or less, at least 1.
  static int CellFrames(double sampleRate);
  // Cell whose last sample is the latest at or before `position`.
  static int64_t CellEndingBy(int64_t position, int cellFrames);

  struct Channel;

  // A sender's side: one per instance, used on its audio thread (Release also after the
  // audio has stopped).
  class Writer {
   public:
    Writer() = default;
    ~Writer() { Release(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Before a block's analysis: whether its onset values are to be written. A block that
    // does not continue the previous one on the same clock starts a new run, so nothing
    // of an earlier pass is ever taken for this one.
    bool BeginBlock(uint64_t ownerId, const BlockTime& time, bool continues, double sampleRate);
    // Onset values of `count` consecutive samples from `offset` frames into the block.
    void Write(int offset, const float* onsets, int count);
    // The block did not publish: readers stop finding fresh values from here on.
    void Pause() { mRunOpen = false; }
    // Gives the channel back (the instance is going away).
    void Release();

   private:
    Channel* Claim(uint64_t ownerId);
    void StartRun(int64_t position, uint64_t clock);

    Channel* mChannel = nullptr;
    uint64_t mOwner = 0;
    bool mRunOpen = false;
    uint64_t mClock = 0;
    int mCellFrames = 1;
    int64_t mBlockStart = 0;
  };

  // A receiver's side. Written: one past the newest cell the sender `ownerId` has stamped
  // on the given clock, or false when no such sender runs in this process on that clock.
  static bool Written(uint64_t ownerId, bool continuous, int cellFrames, int64_t& written);
  // Values of the cells `first` .. `first + count - 1`, all of them from the sender's
  // current run and still in its ring; false otherwise (or when the sender changed its
  // run while being read), and then `out` means nothing.
  static bool Read(uint64_t ownerId, bool continuous, int cellFrames, int64_t first, int count,
                   float* out);
};

}  // namespace ondrel
