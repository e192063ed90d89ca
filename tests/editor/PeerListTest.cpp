// The editor's per-tick refresh against live registry clients of this process: which
// peers it lists, how it keeps, drops and re-makes the link, what the scope shows, and
// when it sweeps dead slots.
#include "EditorHarness.h"

#include "registry/Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ondrel;

namespace {

using edtest::MakePlugin;

uint64_t OwnSlotFollowedId(Ondrel& p) {
  Registry* reg = p.mSHM.GetRegistry();
  RegistryLock lock(reg, RegistryLock::kLong);
  if (!lock) return ~0ull;
  return p.mSHM.OwnSlot()->followedId;
}

void AppendToRing(OndrelSHM& client, const std::vector<float>& values) {
  Registry* reg = client.GetRegistry();
  ASSERT_NE(reg, nullptr);
  RegistryLock lock(reg, RegistryLock::kLong);
  ASSERT_TRUE(lock.Held());
  RingAppend(*client.OwnSlot(), values.data(), static_cast<uint32_t>(values.size()));
}

void SetRole(Ondrel& p, int role) {
  p.GetParam(kRoleParam)->Set(role);
  p.OnParamChange(kRoleParam);
}

// A press on the peer line as the panel's mouse handling makes it.
void PressPeerLine(OndrelUI& ui) { ui.HandleClick(360.0f, 57.0f); }

class PeerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self = MakePlugin();
    ASSERT_TRUE(self->mSHM.IsUsable()) << "the instance got no registry slot";
    ui.mPlugin = self.get();
  }
  void TearDown() override { ui.mPlugin = nullptr; }

  std::unique_ptr<Ondrel> self;
  OndrelUI ui;  // the real editor object, without a window: the refresh needs none
};

TEST_F(PeerListTest, ListsEveryOtherActiveInstanceInSlotOrderWithItsRole) {
  auto a = MakePlugin();
  auto b = MakePlugin();
  auto c = MakePlugin();
  a->SetInstanceName("Kick");
  b->SetInstanceName("Bass");
  c->SetInstanceName("Pad");
  SetRole(*b, kRoleReceiver);
  b.reset();  // its slot is given back: a gap in the slot order

  ui.RefreshPeerList();
  ASSERT_EQ(ui.mPeers.size(), 2u);
  EXPECT_EQ(ui.mPeers[0].id, a->mSHM.mId);
  EXPECT_STREQ(ui.mPeers[0].name, "Kick");
  EXPECT_EQ(ui.mPeers[1].id, c->mSHM.mId);
  EXPECT_STREQ(ui.mPeers[1].name, "Pad");
  EXPECT_LT(a->mSHM.mSlot, c->mSHM.mSlot);
  for (const ODInstanceInfo& row : ui.mPeers) EXPECT_NE(row.id, self->mSHM.mId);

  auto r = MakePlugin();  // takes the freed slot again, between a and c
  r->SetInstanceName("Sidechain");
  SetRole(*r, kRoleReceiver);
  ui.RefreshPeerList();
  ASSERT_EQ(ui.mPeers.size(), 3u);
  EXPECT_EQ(ui.mPeers[1].id, r->mSHM.mId);
  EXPECT_EQ(ui.mPeers[1].role, kRoleReceiver);
  EXPECT_EQ(ui.mPeers[0].role, kRoleBoth);
}

TEST_F(PeerListTest, VanishedPeerIsDroppedAndRelinkedByItsName) {
  auto kick = MakePlugin();
  auto pad = MakePlugin();
  kick->SetInstanceName("Kick bus");
  pad->SetInstanceName("Pad");
  ui.RefreshPeerList();
  PressPeerLine(ui);  // follow the first listed peer
  ui.RefreshPeerList();
  ASSERT_EQ(ui.mRemoteId, kick->mSHM.mId);
  ASSERT_EQ(OwnSlotFollowedId(*self), kick->mSHM.mId);
  ASSERT_STREQ(self->mPersistedPeerName, "Kick bus");

  kick.reset();
  ui.RefreshPeerList();
  EXPECT_EQ(ui.mRemoteId, 0u);
  EXPECT_EQ(self->mSHM.mFollowedId.load(), 0u);
  EXPECT_EQ(OwnSlotFollowedId(*self), 0u);
  EXPECT_STREQ(self->mPersistedPeerName, "Kick bus") << "the name is what re-makes the link";

  // Another instance of another name does not take the link...
  ui.RefreshPeerList();
  EXPECT_EQ(ui.mRemoteId, 0u);
  // ...the reloaded track of that name does.
  auto kickAgain = MakePlugin();
  kickAgain->SetInstanceName("Kick bus");
  ui.RefreshPeerList();
  EXPECT_EQ(ui.mRemoteId, kickAgain->mSHM.mId);
  EXPECT_EQ(OwnSlotFollowedId(*self), kickAgain->mSHM.mId);
}

TEST_F(PeerListTest, RenamedPeerNameIsPersisted) {
  auto snare = MakePlugin();
  snare->SetInstanceName("Snare");
  ui.RefreshPeerList();
  PressPeerLine(ui);
  ASSERT_STREQ(self->mPersistedPeerName, "Snare");

  snare->SetInstanceName("Snare top");
  ui.RefreshPeerList();
  EXPECT_EQ(ui.mRemoteId, snare->mSHM.mId);
  EXPECT_STREQ(self->mPersistedPeerName, "Snare top");
}

TEST_F(PeerListTest, ScopeShowsOwnRingOrTheFollowedPeersByRole) {
  auto drums = MakePlugin();
  std::vector<float> own(100);
  for (size_t i = 0; i < own.size(); ++i) own[i] = 0.01f * static_cast<float>(i + 1);
  AppendToRing(self->mSHM, own);
  std::vector<float> remote(kScopeLen + 500);
  for (size_t i = 0; i < remote.size(); ++i) remote[i] = static_cast<float>(i);
  AppendToRing(drums->mSHM, remote);

  // Both (and Sender): the own envelope, newest last, with zeros where nothing was written.
  ui.RefreshPeerList();
  ASSERT_EQ(ui.mScope.size(), static_cast<size_t>(kScopeLen));
  for (int i = 0; i < kScopeLen - 100; ++i) ASSERT_EQ(ui.mScope[i], 0.0f) << i;
  for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(ui.mScope[kScopeLen - 100 + i], own[i]);

  // Receiver without a peer: nothing is copied and the last picture stays.
  SetRole(*self, kRoleReceiver);
  ui.RefreshPeerList();
  EXPECT_FLOAT_EQ(ui.mScope.back(), own.back());

  // Receiver following a peer: that peer's newest 6000 values, oldest first.
  PressPeerLine(ui);
  ui.RefreshPeerList();
  ASSERT_EQ(ui.mRemoteId, drums->mSHM.mId);
  EXPECT_FLOAT_EQ(ui.mScope.front(), 500.0f);
  EXPECT_FLOAT_EQ(ui.mScope.back(), static_cast<float>(remote.size() - 1));
}

TEST_F(PeerListTest, DeadSlotsAreSweptOnEverySixtiethSuccessfulRefresh) {
  // A client whose owner stopped beating: its stamp is a minute old.
  OndrelSHM stale;
  ASSERT_TRUE(stale.Open(SlotInit{}));
  Registry* reg = self->mSHM.GetRegistry();
  InstanceSlot& staleSlot = reg->slots[stale.mSlot];
  {
    RegistryLock lock(reg, RegistryLock::kLong);
    ASSERT_TRUE(lock.Held());
    staleSlot.heartbeat = RegistryNow() - 60;
  }
  auto staleActive = [&] {
    RegistryLock lock(reg, RegistryLock::kLong);
    EXPECT_TRUE(lock.Held());
    return staleSlot.active == 1;
  };

  for (int i = 0; i < 30; ++i) ui.RefreshPeerList();
  ASSERT_TRUE(staleActive());

  // Refreshes that cannot take the lock change nothing and do not count.
  ui.mPeers.clear();
  ui.mRemoteId = 12345;
  ui.mScope.assign(kScopeLen, 0.5f);
  {
    RegistryLock held(reg, RegistryLock::kSingle);
    ASSERT_TRUE(held.Held());
    for (int i = 0; i < 5; ++i) ui.RefreshPeerList();
  }
  EXPECT_TRUE(ui.mPeers.empty());
  EXPECT_EQ(ui.mRemoteId, 12345u);
  EXPECT_FLOAT_EQ(ui.mScope[0], 0.5f);
  EXPECT_EQ(ui.mTickCount, 30);

  for (int i = 0; i < 29; ++i) ui.RefreshPeerList();
  EXPECT_TRUE(staleActive()) << "swept before the 60th successful refresh";
  ui.RefreshPeerList();
  EXPECT_FALSE(staleActive()) << "not swept on the 60th successful refresh";
  EXPECT_EQ(ui.mTickCount, 0);
  // The sweep left the live instance alone.
  EXPECT_EQ(OwnSlotFollowedId(*self), 0u);
  EXPECT_TRUE(self->mSHM.OwnSlot()->active == 1);
}

}  // namespace
