// Peer links: pairing, clearing, repair by name, the per-block read and the editor snapshot.
#include "ChildProcess.h"
#include "InstanceHost.h"
#include "SegmentTestSupport.h"

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

using namespace ondrel;

namespace {

class LinkTest : public SegmentTest {
 protected:
  // Opens clients until `count` slots are taken; clients[k] holds slot k.
  void OpenClients(int count) {
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<OndrelSHM>());
      ASSERT_TRUE(clients.back()->Open(TestSlot()));
      ASSERT_EQ(clients.back()->mSlot, i);
    }
  }
  void Name(int k, const char* name) {
    ASSERT_TRUE(
        WithLock(*clients[k], [&](Registry&) { CopyName(clients[k]->OwnSlot()->name, name); }));
  }
  uint64_t FollowedBySlot(int k) const { return clients[0]->GetRegistry()->slots[k].followedId; }
  uint64_t Id(int k) const { return clients[k]->mId; }

  std::vector<std::unique_ptr<OndrelSHM>> clients;
};

// The peer in another process adopts the reciprocal link at its next snapshot.
TEST_F(LinkTest, LinkingToAPeerThatFollowsNobodyPairsBothAcrossProcesses) {
  OpenClients(1);
  ChildProcess peer([](LineChannel& link) {
    OndrelSHM b;
    if (!b.Open(TestSlot())) return 1;
    link.Send(std::to_string(b.mId));
    link.Receive();  // linked by now
    OndrelSHM::UISnapshot snap;
    if (!b.SnapshotForUI(snap, nullptr, nullptr, 0, nullptr, 0)) return 2;
    link.Send(std::to_string(snap.followedId) + " " + std::to_string(b.mFollowedId.load()));
    link.Receive();
    return 0;
  });
  uint64_t peerId = 0;
  std::istringstream(peer.Receive()) >> peerId;
  ASSERT_NE(peerId, 0u);

  clients[0]->SetRemoteId(peerId);
  EXPECT_EQ(clients[0]->mFollowedId.load(), peerId);
  EXPECT_EQ(FollowedBySlot(0), peerId);
  EXPECT_EQ(FollowedBySlot(1), Id(0));

  peer.Send("snapshot");
  EXPECT_EQ(peer.Receive(), std::to_string(Id(0)) + " " + std::to_string(Id(0)));

  // Clearing the link clears only our side.
  clients[0]->SetRemoteId(0);
  EXPECT_EQ(clients[0]->mFollowedId.load(), 0u);
  EXPECT_EQ(FollowedBySlot(0), 0u);
  EXPECT_EQ(FollowedBySlot(1), Id(0));
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(LinkTest, APeerThatAlreadyFollowsSomeoneKeepsItsLink) {
  OpenClients(3);
  clients[1]->SetRemoteId(Id(2));  // B follows C (and C, following nobody, follows B)
  ASSERT_EQ(FollowedBySlot(1), Id(2));
  clients[0]->SetRemoteId(Id(1));  // A follows B
  EXPECT_EQ(FollowedBySlot(0), Id(1));
  EXPECT_EQ(FollowedBySlot(1), Id(2));
  EXPECT_EQ(FollowedBySlot(2), Id(1));

  // Following a vanished id links nobody back and touches no other slot.
  const uint64_t idC = Id(2);
  clients[2]->ReleaseSlot();
  clients[0]->SetRemoteId(0xDEAD);
  EXPECT_EQ(FollowedBySlot(0), 0xDEADu);
  EXPECT_EQ(FollowedBySlot(1), idC);
}

TEST_F(LinkTest, RepairByNamePicksTheLowestOtherSlotOfThatName) {
  OpenClients(10);
  Name(0, "Kick");  // the repairing instance itself, lowest of all: never chosen
  Name(4, "Kick");
  Name(9, "Kick");
  Name(6, "kick");  // case matters
  Name(7, "Solo");

  OndrelSHM& self = *clients[0];
  EXPECT_FALSE(self.TryRepairByName(nullptr));
  EXPECT_FALSE(self.TryRepairByName(""));
  EXPECT_FALSE(self.TryRepairByName("Nobody"));
  EXPECT_EQ(self.mFollowedId.load(), 0u);

  // Busy lock: one attempt, then give up.
  ASSERT_TRUE(TryLockRegistry(self.GetRegistry()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(self.TryRepairByName("Kick"));
  EXPECT_LT(SecondsSince(start), 0.3);
  UnlockRegistry(self.GetRegistry());

  EXPECT_TRUE(self.TryRepairByName("Kick"));
  EXPECT_EQ(self.mFollowedId.load(), Id(4));
  EXPECT_EQ(FollowedBySlot(0), Id(4));
  EXPECT_EQ(FollowedBySlot(4), Id(0));

  // While linked there is nothing to repair, even when the peer has gone and the lock is busy.
  clients[4]->ReleaseSlot();
  ASSERT_TRUE(TryLockRegistry(self.GetRegistry()));
  EXPECT_TRUE(self.TryRepairByName("Kick"));
  UnlockRegistry(self.GetRegistry());

  // Unlinked again, the next live instance of that name is found; inactive slots never are.
  self.SetRemoteId(0);
  EXPECT_TRUE(self.TryRepairByName("Kick"));
  EXPECT_EQ(self.mFollowedId.load(), Id(9));

  // Only our own slot carries the name: no link.
  OndrelSHM& solo = *clients[7];
  EXPECT_FALSE(solo.TryRepairByName("Solo"));
  EXPECT_EQ(solo.mFollowedId.load(), 0u);
  EXPECT_EQ(FollowedBySlot(7), 0u);

  OndrelSHM closed;
  EXPECT_FALSE(closed.TryRepairByName("Kick"));
}

TEST_F(LinkTest, RemoteReadGivesThePeersValuesOrZeros) {
  OpenClients(2);
  OndrelSHM& a = *clients[0];
  ASSERT_TRUE(WithLock(*clients[1], [&](Registry&) {
    clients[1]->OwnSlot()->envFast = 0.75f;
    clients[1]->OwnSlot()->envSlow = 0.25f;
    clients[1]->OwnSlot()->envDiff = 0.5f;
  }));

  float fast = 9, slow = 9, diff = 9;
  EXPECT_FALSE(a.ReadRemoteSnapshot(fast, slow, diff)) << "not following anyone";
  EXPECT_EQ(fast + slow + diff, 0.0f);

  a.SetRemoteId(Id(1));
  EXPECT_TRUE(a.ReadRemoteSnapshot(fast, slow, diff));
  EXPECT_EQ(fast, 0.75f);
  EXPECT_EQ(slow, 0.25f);
  EXPECT_EQ(diff, 0.5f);

  fast = slow = diff = 9;
  ASSERT_TRUE(TryLockRegistry(a.GetRegistry()));
  EXPECT_FALSE(a.ReadRemoteSnapshot(fast, slow, diff)) << "lock busy";
  uint64_t peerId = 9;
  uint32_t writeCount = 9;
  // A busy lock is told from a missing peer: it says nothing about the peer.
  EXPECT_EQ(a.ReadRemoteSnapshot(fast, slow, diff, peerId, writeCount), OndrelSHM::PeerRead::kBusy);
  EXPECT_EQ(peerId, 0u);
  UnlockRegistry(a.GetRegistry());
  EXPECT_EQ(fast, 0.0f);
  EXPECT_EQ(slow, 0.0f);
  EXPECT_EQ(diff, 0.0f);

  // Values from another process that are not finite never reach the audio.
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float v : bad) {
    ASSERT_TRUE(WithLock(*clients[1], [&](Registry&) {
      clients[1]->OwnSlot()->envFast = v;
      clients[1]->OwnSlot()->envSlow = 0.125f;
      clients[1]->OwnSlot()->envDiff = v;
    }));
    EXPECT_TRUE(a.ReadRemoteSnapshot(fast, slow, diff));
    EXPECT_EQ(fast, 0.0f);
    EXPECT_EQ(slow, 0.125f);
    EXPECT_EQ(diff, 0.0f);
  }

  fast = slow = diff = 9;
  clients[1]->ReleaseSlot();
  EXPECT_FALSE(a.ReadRemoteSnapshot(fast, slow, diff)) << "peer gone";
  EXPECT_EQ(fast + slow + diff, 0.0f);
  EXPECT_EQ(a.ReadRemoteSnapshot(fast, slow, diff, peerId, writeCount), OndrelSHM::PeerRead::kNone);
}

// The in-process copy changes even when the slot cannot be written; the slot stays
// authoritative and the next snapshot brings the old link back.
TEST_F(LinkTest, SetRemoteIdWithTheLockBusyChangesOnlyTheLocalCopy) {
  OpenClients(3);
  OndrelSHM& a = *clients[0];
  a.SetRemoteId(Id(1));
  ASSERT_TRUE(TryLockRegistry(a.GetRegistry()));
  const auto start = std::chrono::steady_clock::now();
  a.SetRemoteId(Id(2));
  EXPECT_LT(SecondsSince(start), 3.0);
  UnlockRegistry(a.GetRegistry());
  EXPECT_EQ(a.mFollowedId.load(), Id(2));
  EXPECT_EQ(FollowedBySlot(0), Id(1));
  EXPECT_EQ(FollowedBySlot(2), 0u);

  OndrelSHM::UISnapshot snap;
  ASSERT_TRUE(a.SnapshotForUI(snap, nullptr, nullptr, 0, nullptr, 0));
  EXPECT_EQ(snap.followedId, Id(1));
  EXPECT_EQ(a.mFollowedId.load(), Id(1));
}

// --- the editor snapshot ---------------------------------------------------------------

TEST_F(LinkTest, SnapshotListsOtherActiveSlotsInSlotOrder) {
  OpenClients(16);
  OndrelSHM& self = *clients[5];
  ASSERT_TRUE(WithLock(self, [&](Registry& reg) {
    reg.slots[2].role = 1;
    std::memset(reg.slots[3].name, 'x', kNameSize);  // no terminator in the segment
  }));
  Name(8, "Hat");

  OndrelSHM::UISnapshot snap;
  ASSERT_TRUE(self.SnapshotForUI(snap, nullptr, nullptr, 0, nullptr, 0));
  ASSERT_EQ(snap.count, 15);
  int row = 0;
  for (int k = 0; k < 16; ++k) {
    if (k == 5) continue;
    EXPECT_EQ(snap.peers[row].id, Id(k)) << "row " << row;
    ++row;
  }
  EXPECT_EQ(snap.peers[2].role, 1);
  EXPECT_EQ(snap.peers[3].role, 2);
  EXPECT_EQ(std::strlen(snap.peers[3].name), 63u);
  EXPECT_STREQ(snap.peers[7].name, "Hat");  // slot 8
  EXPECT_FALSE(snap.localValid);
  EXPECT_FALSE(snap.remoteValid);

  clients[7]->ReleaseSlot();
  clients[0]->ReleaseSlot();
  OndrelSHM::UISnapshot again;
  ASSERT_TRUE(self.SnapshotForUI(again, nullptr, nullptr, 0, nullptr, 0));
  ASSERT_EQ(again.count, 13);
  EXPECT_EQ(again.peers[0].id, Id(1));
  EXPECT_EQ(again.peers[5].id, Id(8));

  OndrelSHM closed;
  EXPECT_FALSE(closed.SnapshotForUI(again, nullptr, nullptr, 0, nullptr, 0));
}

TEST_F(LinkTest, SnapshotCopiesLocalAndRemoteHistories) {
  OpenClients(2);
  OndrelSHM& self = *clients[0];
  OndrelSHM& peer = *clients[1];
  std::vector<float> mine(100);
  for (int i = 0; i < 100; ++i) mine[i] = 1.0f + static_cast<float>(i);
  std::vector<float> theirs(8202);
  for (int i = 0; i < 8202; ++i) theirs[i] = -static_cast<float>(i);
  ASSERT_TRUE(WithLock(self, [&](Registry&) {
    RingAppend(*self.OwnSlot(), mine.data(), 100);
    RingAppend(*peer.OwnSlot(), theirs.data(), 8202);
  }));

  // Local: 5900 zeros, then our 100 values. No link yet, so no remote history.
  std::vector<float> local(6000, 7.0f), remote(6000, 7.0f);
  OndrelSHM::UISnapshot snap;
  ASSERT_TRUE(self.SnapshotForUI(snap, nullptr, local.data(), 6000, remote.data(), 6000));
  EXPECT_TRUE(snap.localValid);
  EXPECT_FALSE(snap.remoteValid);
  for (int i = 0; i < 5900; ++i) ASSERT_EQ(local[i], 0.0f) << i;
  EXPECT_EQ(std::vector<float>(local.begin() + 5900, local.end()), mine);
  EXPECT_EQ(remote[0], 7.0f);

  // Remote: the followed peer's newest 6000, oldest first.
  self.SetRemoteId(peer.mId);
  OndrelSHM::UISnapshot linked;
  ASSERT_TRUE(self.SnapshotForUI(linked, nullptr, nullptr, 0, remote.data(), 6000));
  EXPECT_TRUE(linked.remoteValid);
  EXPECT_FALSE(linked.localValid);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(remote[i], -static_cast<float>(2202 + i)) << i;

  // Busy lock: false after the short budget, snapshot and buffers untouched.
  std::fill(local.begin(), local.end(), 7.0f);
  OndrelSHM::UISnapshot busy;
  busy.count = 3;
  busy.followedId = 77;
  ASSERT_TRUE(TryLockRegistry(self.GetRegistry()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(self.SnapshotForUI(busy, "x", local.data(), 6000, remote.data(), 6000));
  EXPECT_LT(SecondsSince(start), 0.4);
  UnlockRegistry(self.GetRegistry());
  EXPECT_EQ(busy.count, 3);
  EXPECT_EQ(busy.followedId, 77u);
  EXPECT_FALSE(busy.localValid);
  EXPECT_EQ(local[5999], 7.0f);
}

TEST_F(LinkTest, SnapshotRepairsByNameButNeverToItself) {
  OpenClients(4);
  Name(0, "Hat");
  Name(2, "Hat");
  Name(3, "Hat");
  OndrelSHM& self = *clients[0];

  OndrelSHM::UISnapshot snap;
  ASSERT_TRUE(self.SnapshotForUI(snap, "Hat", nullptr, 0, nullptr, 0));
  EXPECT_EQ(snap.followedId, Id(2));
  EXPECT_EQ(FollowedBySlot(0), Id(2));
  EXPECT_EQ(FollowedBySlot(2), Id(0));

  // Another instance repairing by the same name takes the lowest slot of that name; the
  // peer there already follows someone, so it gets no reciprocal link.
  OndrelSHM::UISnapshot other;
  ASSERT_TRUE(clients[1]->SnapshotForUI(other, "Hat", nullptr, 0, nullptr, 0));
  EXPECT_EQ(other.followedId, Id(0));
  EXPECT_EQ(FollowedBySlot(0), Id(2));

  // An existing link is not replaced by a name that matches someone else.
  Name(3, "Snare");
  ASSERT_TRUE(self.SnapshotForUI(snap, "Snare", nullptr, 0, nullptr, 0));
  EXPECT_EQ(snap.followedId, Id(2));

  // Alone with its own name, nothing is linked.
  clients[2]->ReleaseSlot();
  clients[3]->ReleaseSlot();
  self.SetRemoteId(0);
  ASSERT_TRUE(self.SnapshotForUI(snap, "Hat", nullptr, 0, nullptr, 0));
  EXPECT_EQ(snap.followedId, 0u);
  EXPECT_EQ(FollowedBySlot(0), 0u);
}

}  // namespace

namespace {

// With no editor anywhere, the heartbeat's link watch drops a link to a peer that has gone
// (released, or dead and stale) and re-makes it by the persisted name once a live instance
// of that name is there; a dead slot of that name is passed over.
TEST_F(SegmentTest, LinkWatchDropsAVanishedPeerAndRelinksByName) {
  const int64_t t = RegistryNow();
  FreezeRegistryClockForTesting(t);
  OndrelSHM self;
  ASSERT_TRUE(self.Open(TestSlot()));
  auto kick = std::make_unique<OndrelSHM>();
  SlotInit kickInit = TestSlot();
  kickInit.name = "Kick";
  ASSERT_TRUE(kick->Open(kickInit));
  self.SetPeerName("Kick");
  self.SetRemoteId(kick->mId);
  const int deadSlot = kick->mSlot;

  // The peer's host dies: its slot stays active but its stamp ages.
  const uint64_t deadId = kick->mId;
  FreezeRegistryClockForTesting(t + 5);
  self.WatchLink();
  EXPECT_EQ(self.mFollowedId.load(), deadId) << "5 s without a beat is not yet dead";

  // A restarted peer of the same name comes up while the dead slot is still there.
  OndrelSHM kickAgain;
  ASSERT_TRUE(kickAgain.Open(kickInit));
  FreezeRegistryClockForTesting(t + 11);
  ASSERT_TRUE(
      WithLock(kickAgain, [&](Registry& r) { r.slots[kickAgain.mSlot].heartbeat = t + 11; }));
  self.HeartbeatOnce();
  self.WatchLink();
  EXPECT_EQ(self.mFollowedId.load(), kickAgain.mId);
  EXPECT_EQ(self.GetRegistry()->slots[self.mSlot].followedId, kickAgain.mId);
  EXPECT_EQ(self.GetRegistry()->slots[deadSlot].active, 1) << "still there, passed over";
  EXPECT_LT(deadSlot, kickAgain.mSlot);

  // The audio thread's repair passes over the dead slot the same way.
  self.SetRemoteId(0);
  EXPECT_TRUE(self.TryRepairByName("Kick"));
  EXPECT_EQ(self.mFollowedId.load(), kickAgain.mId);

  // A peer that releases its slot is dropped at the next watch; the name stays for later.
  kickAgain.ReleaseSlot();
  self.WatchLink();
  EXPECT_EQ(self.mFollowedId.load(), 0u);
  EXPECT_EQ(self.GetRegistry()->slots[self.mSlot].followedId, 0u);
  char name[kNameSize];
  ASSERT_TRUE(self.CopyPeerName(name));
  EXPECT_STREQ(name, "Kick");
  kick.reset();
}

// A sender killed and started again under the same name (a host restarted): its receiver,
// with no editor anywhere, follows the new one within 3 s of its start instead of holding on
// to the dead id until its stamp is ten seconds old.
TEST_F(LinkTest, ReceiverFollowsASenderRestartedUnderTheSameName) {
  using instance_host::OpenInstance;
  auto first = std::make_unique<ChildProcess>(instance_host::Serve);
  const uint64_t oldKick = OpenInstance(*first, "Kick", 0);
  first->Send("send 0");
  ASSERT_EQ(first->Receive(), "ok");
  ChildProcess rx(instance_host::Serve);
  bool got = false;
  OpenInstance(rx, "Rx", 1, "Kick", &got);
  ASSERT_TRUE(got);
  auto followed = [&] {
    rx.Send("followed 0");
    return rx.Receive();
  };
  ASSERT_EQ(followed(), std::to_string(oldKick));

  first->Kill(SIGKILL);
  first->Wait();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ChildProcess second(instance_host::Serve);
  const uint64_t newKick = OpenInstance(second, "Kick", 0);
  const auto started = std::chrono::steady_clock::now();
  second.Send("send 0");
  ASSERT_EQ(second.Receive(), "ok");
  ASSERT_NE(newKick, oldKick);

  EXPECT_TRUE(instance_host::Within(3.0 - SecondsSince(started),
                                    [&] { return followed() == std::to_string(newKick); }))
      << "still following " << followed();

  // A namesake that is alive but publishes nothing never takes the link from a sender
  // that does.
  ChildProcess idle(instance_host::Serve);
  OpenInstance(idle, "Kick", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(followed(), std::to_string(newKick));
  for (ChildProcess* p : {&second, &rx, &idle}) p->Send("quit");
  for (ChildProcess* p : {&second, &rx, &idle}) p->Wait();
}

}  // namespace
