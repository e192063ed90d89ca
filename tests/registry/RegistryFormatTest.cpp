// The cross-process format, the lock word, the envelope ring and the name rules.
#include "SegmentTestSupport.h"

#include "registry/Registry.h"

#include <atomic>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <thread>

using namespace ondrel;

namespace {

class FormatTest : public SegmentTest {};

// Compares literal byte offsets instead of struct members, so a field that is moved or resized
// fails here even when all code in one build still agrees with itself.
TEST_F(FormatTest, FreshSegmentHasTheDocumentedBytesAtTheDocumentedOffsets) {
  const mode_t oldMask = ::umask(0);  // the mode must not depend on the caller's umask
  const int64_t before = RegistryNow();
  OndrelSHM a;
  // The result is kept and asserted only after the umask is restored, because a failing ASSERT
  // returns at once and would leave the mask at 0 for later tests.
  const bool opened = a.Open(TestSlot(1));
  ::umask(oldMask);
  ASSERT_TRUE(opened);
  const int64_t after = RegistryNow();

  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  const struct stat st = raw.Stat();
  // The last word checked below starts at 526740 and is 4 bytes long, so it ends exactly at this
  // size.
  EXPECT_EQ(st.st_size, 526744);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  EXPECT_EQ(raw.At<uint32_t>(0), 2u);  // version
  EXPECT_EQ(raw.At<uint32_t>(4), 0u);  // lock
  EXPECT_EQ(raw.At<int32_t>(8), 1);    // slotHighWater after claiming slot 0
  EXPECT_EQ(raw.At<uint32_t>(12), 0u);
  EXPECT_EQ(raw.At<uint32_t>(526736), 0x4F445247u);            // magic
  EXPECT_EQ(std::memcmp(raw.Bytes() + 526736, "GRDO", 4), 0);  // 'ODRG' big-endian, stored LE
  EXPECT_EQ(raw.At<uint32_t>(526740), 0u);

  const size_t s0 = SlotOffset(0);
  EXPECT_EQ(raw.At<uint64_t>(s0 + 0), a.mId);
  EXPECT_EQ(raw.At<uint64_t>(s0 + 8), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(raw.Bytes() + s0 + 16), "Ondrel");
  EXPECT_EQ(raw.At<uint8_t>(s0 + 80), 1);
  EXPECT_EQ(raw.At<uint32_t>(s0 + 84), 0u);
  EXPECT_EQ(raw.At<int32_t>(s0 + 88), 1);
  // The stamp is taken somewhere inside Open, so it is bounded by the clock readings before and
  // after instead of compared with one value.
  const int64_t hb = raw.At<int64_t>(s0 + 96);
  EXPECT_GE(hb, before);
  EXPECT_LE(hb, after);
  EXPECT_EQ(raw.At<uint32_t>(s0 + 32872), 0u);
  EXPECT_EQ(raw.At<float>(s0 + 32876), 4000.0f);
  EXPECT_EQ(raw.At<float>(s0 + 32880), 0.0f);
  EXPECT_EQ(raw.At<float>(s0 + 32888), 0.0f);
  EXPECT_EQ(raw.At<float>(s0 + 32892), 0.5f);
  EXPECT_EQ(raw.At<float>(s0 + 32896), 5.0f);
  EXPECT_EQ(raw.At<float>(s0 + 32900), 80.0f);
  EXPECT_EQ(raw.At<float>(s0 + 32904), 0.0f);
  EXPECT_EQ(raw.At<uint64_t>(s0 + 32912), 0u);
  // 8192 floats of 4 bytes from offset 104 end at 104 + 32768 = 32872, where the write count
  // checked above begins. Reading them as integers demands all-zero bits; a float comparison would
  // also accept -0.0.
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(raw.At<uint32_t>(s0 + 104 + 4 * i), 0u) << i;

  // Everything past slot 0 up to the trailer is zero.
  for (size_t off = SlotOffset(1); off < 526736; ++off) ASSERT_EQ(raw.Bytes()[off], 0) << off;

  // A second client lands in slot 1; values it appends show up at the ring's offsets.
  OndrelSHM b;
  ASSERT_TRUE(b.Open(TestSlot()));
  EXPECT_EQ(b.mSlot, 1);
  const size_t s1 = SlotOffset(1);
  EXPECT_EQ(raw.At<uint64_t>(s1), b.mId);
  EXPECT_EQ(raw.At<int32_t>(8), 2);
  const float values[3] = {0.25f, 0.5f, 0.75f};
  ASSERT_TRUE(WithLock(b, [&](Registry&) {
    RingAppend(*b.OwnSlot(), values, 3);
    b.OwnSlot()->envDiff = 0.125f;
  }));
  EXPECT_EQ(raw.At<float>(s1 + 104), 0.25f);
  // Two floats further on: the third value of the append.
  EXPECT_EQ(raw.At<float>(s1 + 104 + 8), 0.75f);
  EXPECT_EQ(raw.At<uint32_t>(s1 + 32872), 3u);
  EXPECT_EQ(raw.At<float>(s1 + 32888), 0.125f);

  // Releasing changes the active byte only; the header keeps its high-water mark.
  const std::vector<uint8_t> before0 = raw.Copy();
  // The client gives up its registry pointer here, but raw is attached separately and can still
  // read the segment afterwards.
  a.ReleaseSlot();
  EXPECT_FALSE(a.mIsOpen);
  EXPECT_EQ(a.mSlot, -1);
  EXPECT_EQ(a.mId, 0u);
  EXPECT_EQ(a.GetRegistry(), nullptr);
  const std::vector<uint8_t> after0 = raw.Copy();
  for (size_t off = 0; off < after0.size(); ++off) {
    if (off == s0 + 80) {
      EXPECT_EQ(after0[off], 0);
    } else {
      // ASSERT stops at the first differing byte; EXPECT could report one failure for each of half
      // a million bytes.
      ASSERT_EQ(after0[off], before0[off]) << "byte " << off;
    }
  }
}

// --- the envelope ring --------------------------------------------------------------------

std::unique_ptr<InstanceSlot> ZeroSlot() {
  // The parentheses request value-initialization; the ring tests count on a write count of 0 and a
  // ring full of zeros.
  return std::unique_ptr<InstanceSlot>(new InstanceSlot());
}

// Each value equals its position in the stream, so a misplaced one shows where it came from.
// Floats hold integers of this size exactly, which makes comparing with == valid.
std::vector<float> Sequence(uint32_t from, uint32_t count) {
  std::vector<float> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = static_cast<float>(from + i);
  return v;
}

TEST(Ring, KeepsTheNewestValuesInOrderAcrossALap) {
  auto slot = ZeroSlot();
  // Appends of uneven sizes, as blocks of different lengths produce them.
  const uint32_t sizes[] = {1, 255, 256, 1000, 7, 4096, 2587};  // 8202 in all
  uint32_t next = 0;
  for (uint32_t n : sizes) {
    const auto v = Sequence(next, n);
    RingAppend(*slot, v.data(), n);
    next += n;
  }
  ASSERT_EQ(next, 8202u);
  EXPECT_EQ(slot->writeCount, 8202u);

  std::vector<float> out(8192, -1.0f);
  RingReadNewest(*slot, out.data(), 8192);
  // 8202 values went into 8192 places, so the oldest ten (0 to 9) are overwritten and the newest
  // run starts at 10.
  EXPECT_EQ(out, Sequence(10, 8192));

  // A request longer than the ring gets zeros for what it no longer holds.
  std::vector<float> longer(9000, -1.0f);
  RingReadNewest(*slot, longer.data(), 9000);
  // 9000 - 8192 = 808 places have no value left. They come first, keeping the newest value last,
  // and the -1 fill proves that the zeros are really written.
  for (int i = 0; i < 808; ++i) ASSERT_EQ(longer[i], 0.0f) << i;
  EXPECT_EQ(std::vector<float>(longer.begin() + 808, longer.end()), Sequence(10, 8192));
}

TEST(Ring, WriteCountWrapsWithoutDisturbingPositions) {
  auto slot = ZeroSlot();
  // 4294967291 mod 8192 is 8187. Five values fill 8187 to 8191 and five fill 0 to 4, while the
  // count passes 2^32 and ends at 5. Positions stay continuous only because 8192 divides 2^32.
  slot->writeCount = 0xFFFFFFFFu - 4u;  // position 8187
  const auto v = Sequence(1, 10);
  RingAppend(*slot, v.data(), 10);
  EXPECT_EQ(slot->writeCount, 5u);
  EXPECT_EQ(slot->ring[8187], 1.0f);
  EXPECT_EQ(slot->ring[8191], 5.0f);
  EXPECT_EQ(slot->ring[0], 6.0f);
  EXPECT_EQ(slot->ring[4], 10.0f);

  std::vector<float> out(10);
  RingReadNewest(*slot, out.data(), 10);
  EXPECT_EQ(out, v);

  const float more = 11.0f;
  RingAppend(*slot, &more, 1);
  RingReadNewest(*slot, out.data(), 10);
  // The count is now 6, so the newest ten begin four places before the wrap, at position 8188,
  // which holds 2. The reader has to step back across zero too.
  EXPECT_EQ(out, Sequence(2, 10));
}

TEST(Ring, UnwrittenPositionsReadAsZeroBeforeTheValues) {
  auto slot = ZeroSlot();
  const auto v = Sequence(1, 100);
  RingAppend(*slot, v.data(), 100);
  std::vector<float> out(6000, -1.0f);
  RingReadNewest(*slot, out.data(), 6000);
  // 6000 requested - 100 written = 5900 leading zeros.
  for (int i = 0; i < 5900; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(std::vector<float>(out.begin() + 5900, out.end()), v);
}

// --- names ------------------------------------------------------------------------------

TEST(Names, CopyKeepsAtMost63BytesAndAlwaysTerminates) {
  struct Case {
    std::string src;
    // A separate flag, because a std::string cannot stand for a null pointer.
    bool null;
    size_t expectLen;
  };
  const Case cases[] = {
      {"", false, 0},
      {"Kick", false, 4},
      {std::string(63, 'a'), false, 63},
      {std::string(64, 'b'), false, 63},
      {std::string(200, 'c'), false, 63},
      {"", true, 0},
  };
  for (const Case& c : cases) {
    char dst[kNameSize];
    // The non-zero fill exposes bytes CopyName leaves alone: the loop below wants zeros up to the
    // end of the field, not just one terminator.
    std::memset(dst, 0x7F, sizeof dst);
    CopyName(dst, c.null ? nullptr : c.src.c_str());
    SCOPED_TRACE(c.null ? std::string("(null)") : c.src);
    EXPECT_EQ(std::strlen(dst), c.expectLen);
    EXPECT_EQ(std::string(dst), c.src.substr(0, c.expectLen));
    for (size_t i = c.expectLen; i < kNameSize; ++i) ASSERT_EQ(dst[i], '\0') << i;
  }
}

TEST(Names, CompareBytewiseOverTheStoredLength) {
  char full1[kNameSize];
  char full2[kNameSize];
  std::memset(full1, 'x', sizeof full1);  // 64 bytes without a terminator, as a corrupt
  std::memset(full2, 'x', sizeof full2);  // segment may hold them
  full2[63] = 'y';                        // byte 63 is the terminator whatever it holds
  char differ[kNameSize];
  std::memset(differ, 'x', sizeof differ);
  // Byte 62 is the last one that counts, so this name must compare as different, while full2,
  // which differs only in byte 63, must not.
  differ[62] = 'y';
  const std::string x63(63, 'x');

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Kick", "Kick", true},    {"Kick", "kick", false}, {"Kick", "Kick 2", false},
      {"Kick 2", "Kick", false}, {"", "", true},          {nullptr, "", true},
      {nullptr, "a", false},     {full1, full2, true},    {full1, x63.c_str(), true},
      {full1, differ, false},
  };
  for (const Case& c : cases) {
    // The messages bound the length with strnlen because some of these arrays have no terminator
    // to stop at.
    EXPECT_EQ(NamesEqual(c.a, c.b), c.equal)
        << (c.a ? std::string(c.a, strnlen(c.a, 64)) : "(null)") << " vs "
        << (c.b ? std::string(c.b, strnlen(c.b, 64)) : "(null)");
  }
}

// --- the lock word ----------------------------------------------------------------------

TEST(Lock, TakesOnlyAFreeWordAndReleasesOnlyAHeldOne) {
  auto reg = std::unique_ptr<Registry>(new Registry());
  EXPECT_TRUE(TryLockRegistry(reg.get()));
  EXPECT_EQ(reg->lock, static_cast<uint32_t>(::getpid())) << "the word names its holder";
  // The lock is not recursive: the process that holds it is refused as well, and the bounded wait
  // below fails the same way since the holder never lets go.
  EXPECT_FALSE(TryLockRegistry(reg.get()));
  EXPECT_FALSE(LockRegistry(reg.get(), 3, 1));
  UnlockRegistry(reg.get());
  EXPECT_EQ(reg->lock, 0u);
  UnlockRegistry(reg.get());  // an unbalanced release does not turn the word into garbage
  EXPECT_EQ(reg->lock, 0u);

  reg->lock = 7;  // neither free nor held: nobody may take it, and a release leaves it
  EXPECT_FALSE(TryLockRegistry(reg.get()));
  UnlockRegistry(reg.get());
  EXPECT_EQ(reg->lock, 7u);

  EXPECT_FALSE(TryLockRegistry(nullptr));
  EXPECT_FALSE(LockRegistry(nullptr, 5, 1));
  UnlockRegistry(nullptr);
}

TEST(Lock, RetriesUntilTheHolderLetsGo) {
  auto reg = std::unique_ptr<Registry>(new Registry());
  ASSERT_TRUE(TryLockRegistry(reg.get()));
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Set before the unlock: in the other order the waiter could take the lock correctly and still
    // read false.
    released = true;
    UnlockRegistry(reg.get());
  });
  const bool taken =
      LockRegistry(reg.get(), RegistryLock::kLong.retries, RegistryLock::kLong.pauseMs);
  // Read before the join, since after it the flag would be true whenever the lock had been taken.
  const bool wasReleased = released.load();
  holder.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(wasReleased);
  // The word holds a process id, not a thread id, so this is the same value the first holder
  // stored.
  EXPECT_EQ(reg->lock, static_cast<uint32_t>(::getpid()));
}

// Many threads hammering the lock: the counter guarded by it loses no increment.
TEST(Lock, ExcludesConcurrentHolders) {
  auto reg = std::unique_ptr<Registry>(new Registry());
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        while (!TryLockRegistry(reg.get())) std::this_thread::yield();
        // A non-atomic read-modify-write that only the lock protects.
        const uint32_t v = reg->slots[0].writeCount;
        // If two threads both read 5, both write 6 and one increment is lost; the total would then
        // fall short of 4 * 20000 = 80000.
        reg->slots[0].writeCount = v + 1;
        UnlockRegistry(reg.get());
      }
    });
  }
  // Joining first makes the plain read of the counter below free of races.
  for (auto& th : threads) th.join();
  EXPECT_EQ(reg->slots[0].writeCount, static_cast<uint32_t>(kThreads * kRounds));
}

}  // namespace
