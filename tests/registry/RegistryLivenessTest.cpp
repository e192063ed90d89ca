// Heartbeats, the dead-slot cleanup and what a former owner may still touch.
#include "SegmentTestSupport.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace ondrel;

namespace {

class LivenessTest : public SegmentTest {
 protected:
  void SetUp() override {
    SegmentTest::SetUp();
    mT = RegistryNow();
    FreezeRegistryClockForTesting(mT);
  }

  std::unique_ptr<OndrelSHM> OpenClient() {
    auto c = std::make_unique<OndrelSHM>();
    EXPECT_TRUE(c->Open(TestSlot()));
    return c;
  }

  static void Stamp(OndrelSHM& c, int64_t when) {
    ASSERT_TRUE(WithLock(c, [&](Registry&) { c.OwnSlot()->heartbeat = when; }));
  }

  int64_t mT = 0;
};

TEST_F(LivenessTest, ForeignSlotDiesAfterElevenSecondsAndOnlyItsActiveByteChanges) {
  auto cleaner = OpenClient();
  auto peer = OpenClient();
  ASSERT_TRUE(WithLock(*peer, [&](Registry&) {
    CopyName(peer->OwnSlot()->name, "Peer");
    const float v[2] = {0.5f, 0.25f};
    RingAppend(*peer->OwnSlot(), v, 2);
    peer->OwnSlot()->followedId = cleaner->mId;
  }));
  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  const std::vector<uint8_t> before = raw.Copy();

  FreezeRegistryClockForTesting(mT + 10);
  cleaner->CleanDead();
  EXPECT_EQ(raw.Copy(), before) << "a 10 s old stamp is still alive";

  FreezeRegistryClockForTesting(mT + 11);
  cleaner->CleanDead();
  const std::vector<uint8_t> after = raw.Copy();
  const size_t activeByte = SlotOffset(1) + 80;
  for (size_t off = 0; off < after.size(); ++off) {
    if (off == activeByte) {
      EXPECT_EQ(after[off], 0);
    } else if (off == 8) {
      // slotHighWater: 2 -> 1, only the cleaner's own slot remains.
    } else {
      ASSERT_EQ(after[off], before[off]) << "byte " << off;
    }
  }
  EXPECT_EQ(raw.Reg()->slotHighWater, 1);
  EXPECT_EQ(raw.Reg()->slots[0].active, 1) << "the cleaner's own stale slot must stay";
}

TEST_F(LivenessTest, OwnStaleSlotIsFreedOnlyByOthers) {
  auto a = OpenClient();
  auto b = OpenClient();
  Stamp(*a, mT - 60);  // a's heartbeat thread stalled
  a->CleanDead();
  EXPECT_EQ(a->GetRegistry()->slots[0].active, 1);
  b->CleanDead();
  EXPECT_EQ(a->GetRegistry()->slots[0].active, 0);
  EXPECT_EQ(a->GetRegistry()->slots[1].active, 1);
}

TEST_F(LivenessTest, HighWaterFollowsTheHighestSlotStillInUse) {
  struct Case {
    const char* what;
    std::vector<int> stale;  // of slots 1..3; slot 0 is the cleaner
    bool cleanerFreed;       // the cleaner's own slot was freed by someone else earlier
    int32_t expect;
  };
  const Case cases[] = {
      {"middle slot stale", {2}, false, 4},
      {"top slot stale", {3}, false, 3},
      {"all foreign slots stale", {1, 2, 3}, false, 1},
      {"nothing left active", {1, 2, 3}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    std::vector<std::unique_ptr<OndrelSHM>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(OpenClient());
    for (int k : c.stale) Stamp(*clients[k], mT - 11);
    if (c.cleanerFreed) {
      ASSERT_TRUE(WithLock(*clients[0], [&](Registry&) { clients[0]->OwnSlot()->active = 0; }));
    }
    clients[0]->CleanDead();
    const Registry* reg = clients[0]->GetRegistry();
    EXPECT_EQ(reg->slotHighWater, c.expect);
    for (int k = 1; k < 4; ++k) {
      const bool stale = std::find(c.stale.begin(), c.stale.end(), k) != c.stale.end();
      EXPECT_EQ(reg->slots[k].active, stale ? 0 : 1) << "slot " << k;
    }
  }
}

TEST_F(LivenessTest, FreedButUnclaimedSlotComesBackWithItsContentsAtTheNextBeat) {
  auto cleaner = OpenClient();
  auto owner = OpenClient();
  ASSERT_TRUE(WithLock(*owner, [&](Registry&) { CopyName(owner->OwnSlot()->name, "Frozen"); }));
  FreezeRegistryClockForTesting(mT + 11);
  cleaner->CleanDead();
  ASSERT_EQ(owner->OwnSlot()->active, 0);

  owner->mRole = 0;
  owner->HeartbeatOnce();
  const InstanceSlot& s = *owner->OwnSlot();
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.heartbeat, mT + 11);
  EXPECT_EQ(s.role, 0);
  EXPECT_EQ(s.id, owner->mId);
  EXPECT_STREQ(s.name, "Frozen");

  // A beat that finds the lock busy is skipped, not waited for.
  FreezeRegistryClockForTesting(mT + 20);
  ASSERT_TRUE(TryLockRegistry(owner->GetRegistry()));
  owner->HeartbeatOnce();
  UnlockRegistry(owner->GetRegistry());
  EXPECT_EQ(owner->OwnSlot()->heartbeat, mT + 11);
}

// Once another instance has claimed the freed slot, nothing the former owner does may land
// in it: not its beat, not its link, not its release, not the plug-in's own writes.
TEST_F(LivenessTest, ReclaimedSlotIsLeftAloneByItsFormerOwner) {
  auto cleaner = OpenClient();  // slot 0
  auto former = OpenClient();   // slot 1
  auto other = OpenClient();    // slot 2
  CopyName(former->OwnSlot()->name, "Former");
  CopyName(cleaner->OwnSlot()->name, "Cleaner");
  FreezeRegistryClockForTesting(mT + 11);
  Stamp(*cleaner, mT + 11);
  Stamp(*other, mT + 11);
  cleaner->CleanDead();
  ASSERT_EQ(former->OwnSlot()->active, 0);

  auto claimant = OpenClient();
  ASSERT_EQ(claimant->mSlot, 1);
  claimant->SetRemoteId(other->mId);  // claimant follows `other`, who follows it back
  ASSERT_TRUE(
      WithLock(*claimant, [&](Registry&) { CopyName(claimant->OwnSlot()->name, "Claimant"); }));

  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  const std::vector<uint8_t> before = raw.Copy();
  // Whatever the former owner would write must differ from what the slot holds.
  FreezeRegistryClockForTesting(mT + 12);
  former->mRole = 0;

  bool owns = true;
  ASSERT_TRUE(WithLock(*former, [&](Registry&) { owns = former->OwnsSlotLocked(); }));
  EXPECT_FALSE(owns);

  OndrelSHM::UISnapshot snap;
  std::vector<float> local(100, -1.0f);
  ASSERT_TRUE(former->SnapshotForUI(snap, nullptr, local.data(), 100, nullptr, 0));
  EXPECT_EQ(snap.followedId, 0u) << "the claimant's link was read as the former owner's";
  EXPECT_FALSE(snap.localValid) << "the claimant's envelope was shown as the former owner's";
  EXPECT_EQ(local[0], -1.0f);

  former->HeartbeatOnce();
  former->SetRemoteId(cleaner->mId);
  former->SetRemoteId(0);
  EXPECT_TRUE(former->TryRepairByName("Cleaner"));  // found, but linked from nowhere
  former->ReleaseSlot();

  EXPECT_EQ(raw.Copy(), before);
  EXPECT_EQ(raw.Reg()->slots[1].id, claimant->mId);
  EXPECT_EQ(raw.Reg()->slots[1].active, 1);
  EXPECT_EQ(raw.Reg()->slots[0].followedId, 0u) << "no reciprocal link to a slotless instance";
}

// A clock set back leaves stamps in the future; one far ahead must not keep a slot (and,
// with it, the whole segment) alive until the clock catches up.
TEST_F(LivenessTest, SlotStampedFarInTheFutureCountsAsDead) {
  struct Case {
    int64_t ahead;
    bool survives;
  };
  for (const Case& c : {Case{10, true}, Case{11, false}, Case{100000, false}}) {
    SCOPED_TRACE(c.ahead);
    RemoveSegment();
    auto cleaner = OpenClient();
    auto future = OpenClient();
    Stamp(*future, mT + c.ahead);
    cleaner->CleanDead();
    EXPECT_EQ(cleaner->GetRegistry()->slots[future->mSlot].active == 1, c.survives);

    // The whole segment is judged the same way when nobody else is live.
    cleaner->ReleaseSlot();
    Stamp(*future, mT + c.ahead);
    OndrelSHM::ForceCleanIfStale(10);
    EXPECT_EQ(SegmentExists(), c.survives);
  }
}

// Every instance's heartbeat thread frees dead slots; no editor is needed.
TEST_F(LivenessTest, HeartbeatLoopFreesDeadSlots) {
  auto c = OpenClient();
  auto dead = OpenClient();
  Stamp(*dead, mT - 11);
  Registry* reg = c->GetRegistry();
  const int deadSlot = dead->mSlot;
  StopSignal stop;
  std::thread beat([&] { c->HeartbeatLoop(stop); });
  bool freed = false;
  for (int i = 0; i < 500 && !freed; ++i) {  // bounded: 5 s
    WithLock(*c, [&](Registry&) { freed = reg->slots[deadSlot].active == 0; });
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.RequestStop();
  beat.join();
  EXPECT_TRUE(freed);
}

// The stop object wakes a waiter at once instead of letting it sleep out its period.
TEST(StopSignalTest, RequestWakesAWaiterAndLaterWaitsReturnAtOnce) {
  StopSignal stop;
  EXPECT_FALSE(stop.WaitFor(std::chrono::milliseconds(1))) << "no request yet: the wait times out";
  std::atomic<bool> woke{false};
  std::atomic<bool> sawStop{false};
  std::thread waiter([&] {
    sawStop = stop.WaitFor(std::chrono::hours(1));
    woke = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke.load());
  stop.RequestStop();
  waiter.join();  // would block for an hour if the request did not wake it
  EXPECT_TRUE(woke.load());
  EXPECT_TRUE(sawStop.load());
  EXPECT_TRUE(stop.StopRequested());
  EXPECT_TRUE(stop.WaitFor(std::chrono::hours(1)));
}

TEST_F(LivenessTest, HeartbeatLoopBeatsAndStopsPromptly) {
  auto c = OpenClient();
  FreezeRegistryClockForTesting(mT + 100);
  StopSignal stop;
  std::thread beat([&] { c->HeartbeatLoop(stop); });

  // Wait (bounded) for the first beat to land.
  bool beaten = false;
  for (int i = 0; i < 500 && !beaten; ++i) {
    WithLock(*c, [&](Registry&) { beaten = c->OwnSlot()->heartbeat == mT + 100; });
    if (!beaten) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(beaten);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // well inside the 3 s period

  const auto start = std::chrono::steady_clock::now();
  stop.RequestStop();
  beat.join();
  EXPECT_LT(SecondsSince(start), 1.5) << "the loop slept through its stop request";
}

TEST_F(LivenessTest, HeartbeatLoopStoppedBeforeItStartsNeverBeats) {
  auto c = OpenClient();
  FreezeRegistryClockForTesting(mT + 100);
  StopSignal stop;
  stop.RequestStop();
  std::thread beat([&] { c->HeartbeatLoop(stop); });
  beat.join();
  EXPECT_EQ(c->OwnSlot()->heartbeat, mT);
}

}  // namespace
