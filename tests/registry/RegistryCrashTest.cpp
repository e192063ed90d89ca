// A process that dies holding the registry lock: nobody hangs, everybody gives up within
// their budget, and once every stamp is stale the next instance starts a fresh segment.
#include "ChildProcess.h"
#include "SegmentTestSupport.h"

#include <atomic>
#include <csignal>
#include <sstream>
#include <thread>

using namespace ondrel;

namespace {

class CrashTest : public SegmentTest {};

// Bounds are generous on purpose: they only tell "gave up" from "hung" or "waited when it
// should not have"; single attempts must stay well below the 0.5 s of a long budget.
constexpr double kSingleAttempt = 0.3;
constexpr double kShortBudget = 0.4;  // 1 + 20 attempts 1 ms apart
constexpr double kLongBudget = 3.0;   // 1 + 50 attempts 10 ms apart

template <class F>
double Timed(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return SecondsSince(start);
}

// Takes the lock the way builds that record no process do: the word becomes 1.
bool TakeLockAsLegacyBuild(Registry* reg) {
  uint32_t expected = 0;
  return std::atomic_ref<uint32_t>(reg->lock).compare_exchange_strong(expected, kLegacyLockHeld);
}

// A holder of another build (lock word 1) cannot be identified, so nobody takes its lock
// over: everyone gives up within budget, as before, and the segment is replaced once stale.
TEST_F(CrashTest, LegacyLockHolderKilledMidSectionCostsEveryoneOnlyTheirBudget) {
  const int64_t t = RegistryNow();
  FreezeRegistryClockForTesting(t);
  OndrelSHM a;
  ASSERT_TRUE(a.Open(TestSlot()));
  CopyName(a.OwnSlot()->name, "Alive");

  ChildProcess holder([](LineChannel& link) {
    OndrelSHM b;
    if (!b.Open(TestSlot())) return 1;
    if (!TakeLockAsLegacyBuild(b.GetRegistry())) return 2;
    link.Send(std::to_string(b.mId));
    for (;;) ::pause();
  });
  uint64_t deadId = 0;
  std::istringstream(holder.Receive()) >> deadId;
  ASSERT_NE(deadId, 0u);
  holder.Kill(SIGKILL);
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  Registry* reg = a.GetRegistry();
  ASSERT_EQ(reg->lock, 1u);

  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  const std::vector<uint8_t> before = raw.Copy();
  FreezeRegistryClockForTesting(t + 5);

  EXPECT_LT(Timed([&] { a.HeartbeatOnce(); }), kSingleAttempt);
  EXPECT_FALSE(a.RecoverLockFromDeadHolder());
  EXPECT_FALSE(a.RecoverLockFromDeadHolder()) << "a word of 1 names no process";
  EXPECT_LT(Timed([&] { EXPECT_FALSE(a.TryRepairByName("Alive")); }), kSingleAttempt);
  EXPECT_LT(Timed([&] {
              OndrelSHM::UISnapshot snap;
              EXPECT_FALSE(a.SnapshotForUI(snap, nullptr, nullptr, 0, nullptr, 0));
            }),
            kShortBudget);
  EXPECT_LT(Timed([&] { a.SetRemoteId(deadId); }), kLongBudget);
  EXPECT_EQ(a.mFollowedId.load(), deadId);  // only the in-process copy changed
  EXPECT_LT(Timed([&] {
              float f, s, d;
              EXPECT_FALSE(a.ReadRemoteSnapshot(f, s, d));
              EXPECT_EQ(d, 0.0f);
            }),
            kSingleAttempt);
  // Stamps 5 s old are live, so a newcomer keeps the segment and cannot claim a slot.
  EXPECT_LT(Timed([&] {
              OndrelSHM c;
              EXPECT_FALSE(c.Open(TestSlot()));
              EXPECT_FALSE(c.mIsOpen);
            }),
            kLongBudget);
  FreezeRegistryClockForTesting(t + 20);
  EXPECT_LT(Timed([&] { a.CleanDead(); }), kLongBudget);
  EXPECT_EQ(raw.Copy(), before) << "an operation wrote without the lock";

  // Every stamp stale now: the next Open replaces the segment instead of queueing behind
  // a lock that will never be given back.
  FreezeRegistryClockForTesting(t + 11);
  OndrelSHM fresh;
  ASSERT_TRUE(fresh.Open(TestSlot()));
  EXPECT_NE(StatSegment().st_ino, raw.Stat().st_ino);
  EXPECT_EQ(fresh.mSlot, 0);
  EXPECT_EQ(fresh.GetRegistry()->lock, 0u);
  EXPECT_TRUE(TryLockRegistry(fresh.GetRegistry()));
  UnlockRegistry(fresh.GetRegistry());

  // The survivor stays cut off on the old bytes; its release gives up within budget.
  EXPECT_LT(Timed([&] { a.ReleaseSlot(); }), kLongBudget);
  EXPECT_EQ(raw.Reg()->slots[0].active, 1);
}

// A child that opens a client, takes the lock with its process id in the word and keeps it.
ChildProcess HoldLockForever() {
  return ChildProcess([](LineChannel& link) {
    OndrelSHM b;
    if (!b.Open(TestSlot())) return 1;
    if (!LockRegistry(b.GetRegistry(), RegistryLock::kLong.retries, RegistryLock::kLong.pauseMs))
      return 2;
    link.Send("locked");
    for (;;) ::pause();
  });
}

// A killed holder's lock is taken over by the first bounded wait that runs out, and by the
// heartbeat on its second look; single attempts (the audio thread's) never take it over.
// A holder that is alive but stopped keeps its lock whatever the waiters do.
TEST_F(CrashTest, LockOfAKilledHolderIsTakenOverButALiveOnesIsNot) {
  struct Case {
    const char* what;
    int signal;
    bool takenOver;
  };
  const Case cases[] = {{"killed", SIGKILL, true}, {"stopped", SIGSTOP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    OndrelSHM a;
    ASSERT_TRUE(a.Open(TestSlot()));
    OndrelSHM peer;
    ASSERT_TRUE(peer.Open(TestSlot()));
    ChildProcess holder = HoldLockForever();
    ASSERT_EQ(holder.Receive(), "locked");
    holder.Kill(c.signal);
    if (c.signal == SIGKILL) {
      EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    }
    Registry* reg = a.GetRegistry();
    ASSERT_EQ(reg->lock, static_cast<uint32_t>(holder.Pid()));

    a.HeartbeatOnce();
    EXPECT_FALSE(a.TryRepairByName("Ondrel"));
    a.AdoptFollowedId();
    EXPECT_EQ(reg->lock, static_cast<uint32_t>(holder.Pid()))
        << "a single attempt took the lock over";

    a.SetRemoteId(peer.mId);  // long budget
    EXPECT_EQ(a.OwnSlot()->followedId, c.takenOver ? peer.mId : 0u);
    if (c.takenOver) {
      EXPECT_EQ(reg->lock, 0u) << "taken over and given back";
    } else {
      EXPECT_EQ(reg->lock, static_cast<uint32_t>(holder.Pid()));
      EXPECT_FALSE(a.RecoverLockFromDeadHolder());
      EXPECT_FALSE(a.RecoverLockFromDeadHolder());
      EXPECT_EQ(reg->lock, static_cast<uint32_t>(holder.Pid()));
      holder.Kill(SIGKILL);
      holder.Wait();
    }
  }
}

// With nobody waiting on the lock, the heartbeat thread frees a dead holder's lock within
// about a second: two looks half a second apart.
TEST_F(CrashTest, HeartbeatFreesTheLockOfAKilledHolder) {
  OndrelSHM a;
  ASSERT_TRUE(a.Open(TestSlot()));
  ChildProcess holder = HoldLockForever();
  ASSERT_EQ(holder.Receive(), "locked");
  holder.Kill(SIGKILL);
  holder.Wait();
  Registry* reg = a.GetRegistry();
  ASSERT_NE(reg->lock, 0u);

  EXPECT_FALSE(a.RecoverLockFromDeadHolder()) << "one look is not enough";
  EXPECT_TRUE(a.RecoverLockFromDeadHolder());
  EXPECT_EQ(reg->lock, 0u);

  // The same through the running loop.
  ASSERT_TRUE(TryLockRegistry(reg));
  std::atomic_ref<uint32_t>(reg->lock).store(static_cast<uint32_t>(holder.Pid()));
  StopSignal stop;
  std::thread beat([&] { a.HeartbeatLoop(stop); });
  bool freed = false;
  for (int i = 0; i < 500 && !freed; ++i) {  // bounded: 5 s
    freed = std::atomic_ref<uint32_t>(reg->lock).load() == 0;
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.RequestStop();
  beat.join();
  EXPECT_TRUE(freed);
}

// The long budget really retries: a holder in another process that lets go within it
// does not make the operation fail.
TEST_F(CrashTest, LongBudgetOutlastsABriefHolderInAnotherProcess) {
  OndrelSHM a;
  ASSERT_TRUE(a.Open(TestSlot()));
  OndrelSHM b;
  ASSERT_TRUE(b.Open(TestSlot()));

  ChildProcess holder([](LineChannel& link) {
    RawSegment seg;
    if (!seg.Attach() || !TryLockRegistry(seg.Reg())) return 1;
    link.Send("locked");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    UnlockRegistry(seg.Reg());
    return 0;
  });
  ASSERT_EQ(holder.Receive(), "locked");
  a.SetRemoteId(b.mId);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(a.OwnSlot()->followedId, b.mId);
  EXPECT_EQ(b.OwnSlot()->followedId, a.mId);
}

}  // namespace
