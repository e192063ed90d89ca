#include "engine/OnsetTimeline.h"

#include <bit>
#include <cmath>

namespace ondrel {

// One sender's values. The header (clock, run start) is guarded by a sequence counter that
// is odd while the writer changes it; `written` is one past the newest cell written. Each
// cell word carries the low 32 bits of its cell index beside the value, so a reader can
// tell a cell from one that has since overwritten it in the ring.
struct OnsetTimeline::Channel {
  std::atomic<uint64_t> owner{0};
  std::atomic<uint32_t> seq{0};
  std::atomic<uint64_t> clock{0};  // 0: no run; else cell frames and the clock's kind
  std::atomic<int64_t> runStart{0};
  std::atomic<int64_t> written{0};
  std::atomic<uint64_t> cells[kCells];
};

namespace {

// The process-wide table: every instance of the bundle in this process shares it.
OnsetTimeline::Channel gChannels[OnsetTimeline::kChannels];

constexpr uint64_t kNoRun = 0;

uint64_t ClockOf(int cellFrames, bool continuous) {
  return (static_cast<uint64_t>(cellFrames) << 1) | (continuous ? 1u : 0u);
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

uint64_t Pack(int64_t cell, float value) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cell)) << 32) |
         std::bit_cast<uint32_t>(value);
}

bool Unpack(uint64_t word, int64_t cell, float& value) {
  if (static_cast<uint32_t>(word >> 32) != static_cast<uint32_t>(cell)) return false;
  value = std::bit_cast<float>(static_cast<uint32_t>(word));
  return true;
}

std::atomic<uint64_t>& CellWord(OnsetTimeline::Channel& ch, int64_t cell) {
  return ch.cells[static_cast<uint64_t>(cell) & (OnsetTimeline::kCells - 1)];
}

OnsetTimeline::Channel* Find(uint64_t ownerId) {
  if (ownerId == 0) return nullptr;
  for (auto& ch : gChannels)
    if (ch.owner.load(std::memory_order_acquire) == ownerId) return &ch;
  return nullptr;
}

}  // namespace

int OnsetTimeline::CellFrames(double sampleRate) {
  const double frames = std::floor(sampleRate / 4000.0);
  if (!(frames >= 1.0)) return 1;
  return frames > 1e6 ? 1000000 : static_cast<int>(frames);
}

int64_t OnsetTimeline::CellEndingBy(int64_t position, int cellFrames) {
  return FloorDiv(position + 1, cellFrames) - 1;
}

// ---- Writer ---------------------------------------------------------------------------

OnsetTimeline::Channel* OnsetTimeline::Writer::Claim(uint64_t ownerId) {
  if (mChannel && mOwner == ownerId) return mChannel;
  Release();
  if (ownerId == 0) return nullptr;
  for (auto& ch : gChannels) {
    uint64_t expected = 0;
    if (ch.owner.compare_exchange_strong(expected, ownerId, std::memory_order_acq_rel)) {
      mChannel = &ch;
      mOwner = ownerId;
      mRunOpen = false;
      return mChannel;
    }
  }
  return nullptr;  // more senders than channels: those without one are followed per block
}

void OnsetTimeline::Writer::Release() {
  if (!mChannel) return;
  Channel& ch = *mChannel;
  const uint32_t s = ch.seq.load(std::memory_order_relaxed);
  ch.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  ch.clock.store(kNoRun, std::memory_order_relaxed);
  ch.seq.store(s + 2, std::memory_order_release);
  ch.owner.store(0, std::memory_order_release);
  mChannel = nullptr;
  mOwner = 0;
  mRunOpen = false;
}

void OnsetTimeline::Writer::StartRun(int64_t position, uint64_t clock) {
  Channel& ch = *mChannel;
  // The first cell of the run is the one that holds `position`: its last sample lies in it.
  const int64_t first = FloorDiv(position, mCellFrames);
  const uint32_t s = ch.seq.load(std::memory_order_relaxed);
  ch.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  ch.clock.store(clock, std::memory_order_relaxed);
  ch.runStart.store(first, std::memory_order_relaxed);
  ch.written.store(first, std::memory_order_relaxed);
  ch.seq.store(s + 2, std::memory_order_release);
  mClock = clock;
  mRunOpen = true;
}

bool OnsetTimeline::Writer::BeginBlock(uint64_t ownerId, const BlockTime& time, bool continues,
                                       double sampleRate) {
  if (!time.valid) {
    Pause();
    return false;
  }
  if (!Claim(ownerId)) return false;
  mCellFrames = CellFrames(sampleRate);
  const uint64_t clock = ClockOf(mCellFrames, time.continuous);
  if (!mRunOpen || !continues || clock != mClock) StartRun(time.position, clock);
  mBlockStart = time.position;
  return true;
}

void OnsetTimeline::Writer::Write(int offset, const float* onsets, int count) {
  if (!mChannel || !mRunOpen || count <= 0) return;
  Channel& ch = *mChannel;
  const int n = mCellFrames;
  const int64_t start = mBlockStart + offset;
  // The first sample that ends a cell, then every n-th.
  int64_t cell = CellEndingBy(start + n - 1, n);
  int j = static_cast<int>((cell + 1) * n - 1 - start);
  int64_t last = -1;
  bool any = false;
  for (; j < count; j += n, ++cell) {
    CellWord(ch, cell).store(Pack(cell, onsets[j]), std::memory_order_relaxed);
    last = cell;
    any = true;
  }
  if (any) ch.written.store(last + 1, std::memory_order_release);
}

// ---- Reader ---------------------------------------------------------------------------

bool OnsetTimeline::Written(uint64_t ownerId, bool continuous, int cellFrames, int64_t& written) {
  Channel* found = Find(ownerId);
  if (!found) return false;
  Channel& ch = *found;
  const uint32_t s1 = ch.seq.load(std::memory_order_acquire);
  if (s1 & 1u) return false;
  if (ch.clock.load(std::memory_order_relaxed) != ClockOf(cellFrames, continuous)) return false;
  written = ch.written.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return ch.seq.load(std::memory_order_relaxed) == s1;
}

bool OnsetTimeline::Read(uint64_t ownerId, bool continuous, int cellFrames, int64_t first,
                         int count, float* out) {
  Channel* found = Find(ownerId);
  if (!found || count <= 0) return false;
  Channel& ch = *found;
  const uint32_t s1 = ch.seq.load(std::memory_order_acquire);
  if (s1 & 1u) return false;
  if (ch.clock.load(std::memory_order_relaxed) != ClockOf(cellFrames, continuous)) return false;
  const int64_t runStart = ch.runStart.load(std::memory_order_relaxed);
  const int64_t written = ch.written.load(std::memory_order_acquire);
  if (first < runStart || first + count > written) return false;
  for (int k = 0; k < count; ++k) {
    // A cell that carries another index has been overwritten: the sender is a whole ring
    // ahead of this span.
    if (!Unpack(CellWord(ch, first + k).load(std::memory_order_relaxed), first + k, out[k]))
      return false;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  return ch.seq.load(std::memory_order_relaxed) == s1 &&
         ch.owner.load(std::memory_order_relaxed) == ownerId;
}

}  // namespace ondrel
