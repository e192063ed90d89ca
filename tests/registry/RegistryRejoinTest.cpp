// Instances that lost their registry find their way back without an editor: one that got
// no slot registers from its heartbeat once it can, and one whose segment name now leads
// to another object (replaced after a frozen or dead lock holder, or removed) moves there
// with its name, role, parameters and link. Every instance lives in a real process.
#include "InstanceHost.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

using namespace ondrel;

namespace {

using instance_host::OpenInstance;
using instance_host::Within;

class RejoinTest : public SegmentTest {
 protected:
  std::unique_ptr<ChildProcess> Host() {
    auto host = std::make_unique<ChildProcess>(instance_host::Serve);
    EXPECT_TRUE(host->Started());
    return host;
  }

  // The active slots of the object the name refers to now, read under its lock.
  static std::vector<InstanceSlot> NamedSlots() {
    std::vector<InstanceSlot> out;
    RawSegment raw;
    if (!raw.Attach() || raw.Size() != kRegistrySize) return out;
    RegistryLock lock(raw.Reg(), LockBudget{200, 5});
    if (!lock) return out;
    for (const InstanceSlot& slot : raw.Reg()->slots) {
      if (slot.active == 1) out.push_back(slot);
    }
    return out;
  }

  static bool AllInNamedObject(const std::vector<uint64_t>& ids) {
    const std::vector<InstanceSlot> slots = NamedSlots();
    return std::all_of(ids.begin(), ids.end(), [&](uint64_t id) {
      return std::any_of(slots.begin(), slots.end(),
                         [&](const InstanceSlot& s) { return s.id == id; });
    });
  }
};

// Every host process ends cleanly, so no heartbeat outlives the test's segment removal.
void Quit(std::vector<std::unique_ptr<ChildProcess>>& hosts) {
  for (auto& h : hosts) {
    h->Kill(SIGCONT);
    h->Send("quit");
  }
  for (auto& h : hosts) h->Wait();
}

TEST_F(RejoinTest, InstanceThatFoundTheRegistryFullRegistersOnceASlotFrees) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  hosts.push_back(Host());
  ChildProcess& crowd = *hosts.back();
  const uint64_t kick = OpenInstance(crowd, "Kick");
  for (int i = 1; i < kRegistrySlots; ++i) {
    bool got = false;
    OpenInstance(crowd, "Filler", 2, "-", &got);
    ASSERT_TRUE(got) << "instance " << i;
  }

  hosts.push_back(Host());
  ChildProcess& late = *hosts.back();
  bool got = true;
  const uint64_t lateId = OpenInstance(late, "Late", 1, "Kick", &got);
  ASSERT_FALSE(got) << "the registry should have been full";
  // What the instance publishes while it has no slot is what it registers with later.
  late.Send("publish 0 Renamed 0.75 12 300 -3");
  ASSERT_EQ(late.Receive(), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // a beat finds it still full
  EXPECT_FALSE(AllInNamedObject({lateId}));

  crowd.Send("close 5");
  ASSERT_EQ(crowd.Receive(), "ok");
  EXPECT_TRUE(Within(3.5, [&] { return AllInNamedObject({lateId}); }))
      << "no slot within a beat of one freeing";

  bool found = false;
  for (const InstanceSlot& s : NamedSlots()) {
    if (s.id != lateId) continue;
    found = true;
    EXPECT_STREQ(s.name, "Renamed");
    EXPECT_EQ(s.role, 1);
    EXPECT_FLOAT_EQ(s.sensitivity, 0.75f);
    EXPECT_FLOAT_EQ(s.attackMs, 12.0f);
    EXPECT_FLOAT_EQ(s.releaseMs, 300.0f);
    EXPECT_FLOAT_EQ(s.mixDb, -3.0f);
    EXPECT_EQ(s.followedId, kick) << "not re-linked by the persisted peer name";
  }
  EXPECT_TRUE(found);
  late.Send("followed 0");
  EXPECT_EQ(late.Receive(), std::to_string(kick));
  Quit(hosts);
}

// A holder killed inside its critical section: the survivors' heartbeats take its lock
// over, and instances created in the seconds after it join the same object (no split).
TEST_F(RejoinTest, AfterAKilledLockHolderNewInstancesJoinTheSameObject) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  hosts.push_back(Host());
  std::vector<uint64_t> ids = {OpenInstance(*hosts[0], "Old1"), OpenInstance(*hosts[0], "Old2")};
  const ino_t before = StatSegment().st_ino;

  hosts.push_back(Host());
  ChildProcess& holder = *hosts.back();
  OpenInstance(holder, "Holder");
  holder.Send("lock");
  ASSERT_EQ(holder.Receive(), "locked");
  holder.Kill(SIGKILL);
  holder.Wait();
  hosts.pop_back();

  for (int i = 0; i < 3; ++i) {  // one newcomer now, one a second later, one two seconds later
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    hosts.push_back(Host());
    bool got = false;
    ids.push_back(OpenInstance(*hosts.back(), "New" + std::to_string(i), 2, "-", &got));
    EXPECT_TRUE(got) << "newcomer " << i;
  }
  EXPECT_EQ(StatSegment().st_ino, before) << "the segment was replaced: a split";
  EXPECT_TRUE(AllInNamedObject(ids));
  Quit(hosts);
}

// A holder frozen past the stale window: a newcomer replaces the object; the instances
// left on the old one move to the new one, and so does the holder once it runs again.
TEST_F(RejoinTest, AfterAFrozenLockHolderResumesEverybodyIsInOneRegistry) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  hosts.push_back(Host());
  std::vector<uint64_t> ids = {OpenInstance(*hosts[0], "Old1"), OpenInstance(*hosts[0], "Old2")};
  hosts.push_back(Host());
  ChildProcess& frozen = *hosts.back();
  ids.push_back(OpenInstance(frozen, "Frozen"));
  frozen.Send("lock");
  ASSERT_EQ(frozen.Receive(), "locked");
  frozen.Kill(SIGSTOP);
  RawSegment old;
  ASSERT_TRUE(old.Attach());

  // Eleven seconds on for the newcomer's stale check only (its own stamps stay current):
  // every stamp in the old object is stale to it, so it replaces the object.
  hosts.push_back(Host());
  ChildProcess& newcomer = *hosts.back();
  newcomer.Send("offset 11");
  ASSERT_EQ(newcomer.Receive(), "ok");
  newcomer.Send("forceclean");
  ASSERT_EQ(newcomer.Receive(), "ok");
  newcomer.Send("offset 0");
  ASSERT_EQ(newcomer.Receive(), "ok");
  bool got = false;
  ids.push_back(OpenInstance(newcomer, "New", 2, "-", &got));
  ASSERT_TRUE(got);
  ASSERT_NE(StatSegment().st_ino, old.Stat().st_ino) << "the old object was not replaced";

  // The instances on the old object notice while the holder is still frozen.
  EXPECT_TRUE(Within(3.0, [&] { return AllInNamedObject({ids[0], ids[1], ids[3]}); }));
  EXPECT_FALSE(AllInNamedObject({ids[2]}));

  frozen.Kill(SIGCONT);
  EXPECT_TRUE(Within(3.0, [&] { return AllInNamedObject(ids); }))
      << "not everybody in the object the name refers to within 3 s of the resume";
  // The old object still has the frozen holder's lock; the slots there that could be given
  // back in time were, the rest are left to age.
  EXPECT_EQ(old.Reg()->lock, static_cast<uint32_t>(frozen.Pid()));
  Quit(hosts);
}

// A moved instance keeps what it published and re-makes its link by name in the new object;
// its slot in the object it left is given back.
TEST_F(RejoinTest, MovedInstanceKeepsNameRoleParametersAndLinkByName) {
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  hosts.push_back(Host());
  const uint64_t kick = OpenInstance(*hosts[0], "Kick", 0);
  hosts.push_back(Host());
  ChildProcess& rx = *hosts.back();
  bool got = false;
  const uint64_t snare = OpenInstance(rx, "Snare", 1, "Kick", &got, "0.75 12 300 -3");
  ASSERT_TRUE(got);
  rx.Send("publish 0 Snare2 0.25 7 150 6");  // the latest values are the ones that move
  ASSERT_EQ(rx.Receive(), "ok");
  rx.Send("followed 0");
  ASSERT_EQ(rx.Receive(), std::to_string(kick));

  RawSegment old;
  ASSERT_TRUE(old.Attach());
  int oldSlot = -1;
  for (int k = 0; k < kRegistrySlots; ++k) {
    if (old.Reg()->slots[k].id == snare) oldSlot = k;
  }
  ASSERT_GE(oldSlot, 0);
  RemoveSegment();  // the name is gone: the first to notice makes a new object

  EXPECT_TRUE(Within(3.0, [&] {
    for (const InstanceSlot& s : NamedSlots()) {
      if (s.id == snare && s.followedId == kick) return true;
    }
    return false;
  }));
  EXPECT_NE(StatSegment().st_ino, old.Stat().st_ino);
  const std::vector<InstanceSlot> slots = NamedSlots();
  const auto it = std::find_if(slots.begin(), slots.end(),
                               [&](const InstanceSlot& s) { return s.id == snare; });
  ASSERT_NE(it, slots.end());
  EXPECT_STREQ(it->name, "Snare2");
  EXPECT_EQ(it->role, 1);
  EXPECT_FLOAT_EQ(it->sensitivity, 0.25f);
  EXPECT_FLOAT_EQ(it->attackMs, 7.0f);
  EXPECT_FLOAT_EQ(it->releaseMs, 150.0f);
  EXPECT_FLOAT_EQ(it->mixDb, 6.0f);
  EXPECT_TRUE(AllInNamedObject({kick}));
  rx.Send("followed 0");
  EXPECT_EQ(rx.Receive(), std::to_string(kick));
  EXPECT_EQ(old.Reg()->slots[oldSlot].active, 0)
      << "the slot in the object left behind stays taken";
  Quit(hosts);
}

// An instance whose host stood still past the stale window (without holding the lock) has
// its slot freed by the others' cleanup. Once its host runs again it is registered within a
// beat, in the same object with what it published and its link: back in its old slot when
// nobody took it, in another one when a newcomer did, whose slot it then leaves alone. An
// instance whose slot is its own stays where it is beat after beat.
TEST_F(RejoinTest, InstanceWhoseSlotWasFreedWhileItsHostStoodStillRegistersAgain) {
  struct Case {
    const char* what;
    bool newcomerTakesTheSlot;
  };
  for (const Case& c : {Case{"slot taken by a newcomer", true}, Case{"slot left free", false}}) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    std::vector<std::unique_ptr<ChildProcess>> hosts;
    hosts.push_back(Host());
    ChildProcess& kickHost = *hosts.back();
    const uint64_t kick = OpenInstance(kickHost, "Kick", 0);
    hosts.push_back(Host());
    ChildProcess& frozen = *hosts.back();
    bool got = false;
    const uint64_t snare = OpenInstance(frozen, "Snare", 1, "Kick", &got);
    ASSERT_TRUE(got);
    frozen.Send("publish 0 Snare2 0.25 7 150 6");
    ASSERT_EQ(frozen.Receive(), "ok");
    frozen.Send("send 0");  // its audio thread keeps writing through the stop and after it
    ASSERT_EQ(frozen.Receive(), "ok");

    RawSegment raw;
    ASSERT_TRUE(raw.Attach());
    const ino_t object = raw.Stat().st_ino;
    const auto slotOf = [&](uint64_t id) {
      RegistryLock lock(raw.Reg(), LockBudget{200, 5});
      for (int k = 0; k < kRegistrySlots; ++k) {
        const InstanceSlot& s = raw.Reg()->slots[k];
        if (lock && s.active == 1 && s.id == id) return k;
      }
      return -1;
    };
    const int kickSlot = slotOf(kick);
    const int oldSlot = slotOf(snare);
    ASSERT_GE(kickSlot, 0);
    ASSERT_GE(oldSlot, 0);

    frozen.Kill(SIGSTOP);
    // Eleven seconds on, the stopped instance's stamp is stale to the other host; its next
    // cleanup frees the slot. Then its clock goes back, and its next beat replaces the stamp
    // from the future it wrote meanwhile, which anyone else would judge dead.
    kickHost.Send("offset 11");
    ASSERT_EQ(kickHost.Receive(), "ok");
    ASSERT_TRUE(Within(4.0, [&] { return raw.Reg()->slots[oldSlot].active == 0; }))
        << "the stopped instance's slot was not freed";
    kickHost.Send("offset 0");
    ASSERT_EQ(kickHost.Receive(), "ok");
    ASSERT_TRUE(Within(4.0, [&] {
      RegistryLock lock(raw.Reg(), LockBudget{200, 5});
      return lock && raw.Reg()->slots[kickSlot].heartbeat <= RegistryNow() + 1;
    }));

    uint64_t hat = 0;
    InstanceSlot hatBefore{};
    if (c.newcomerTakesTheSlot) {
      hosts.push_back(Host());
      hat = OpenInstance(*hosts.back(), "Hat", 0, "-", &got, "0.1 1 10 -6");
      ASSERT_TRUE(got);
      ASSERT_EQ(slotOf(hat), oldSlot) << "the newcomer should take the freed slot";
      RegistryLock lock(raw.Reg(), LockBudget{200, 5});
      ASSERT_TRUE(lock);
      hatBefore = raw.Reg()->slots[oldSlot];
    }

    frozen.Kill(SIGCONT);
    EXPECT_TRUE(Within(3.0, [&] { return slotOf(snare) >= 0; }))
        << "not registered again within a beat of the resume";
    const int newSlot = slotOf(snare);
    ASSERT_GE(newSlot, 0);
    EXPECT_EQ(StatSegment().st_ino, object) << "registered in another object";
    if (c.newcomerTakesTheSlot) {
      EXPECT_NE(newSlot, oldSlot);
    } else {
      EXPECT_EQ(newSlot, oldSlot) << "a slot nobody took is the owner's to take back";
    }
    {
      RegistryLock lock(raw.Reg(), LockBudget{200, 5});
      ASSERT_TRUE(lock);
      const InstanceSlot& s = raw.Reg()->slots[newSlot];
      EXPECT_STREQ(s.name, "Snare2");
      EXPECT_EQ(s.role, 1);
      EXPECT_FLOAT_EQ(s.sensitivity, 0.25f);
      EXPECT_FLOAT_EQ(s.attackMs, 7.0f);
      EXPECT_FLOAT_EQ(s.releaseMs, 150.0f);
      EXPECT_FLOAT_EQ(s.mixDb, 6.0f);
      EXPECT_EQ(s.followedId, kick) << "not re-linked by the persisted peer name";
    }
    frozen.Send("followed 0");
    EXPECT_EQ(frozen.Receive(), std::to_string(kick));
    const uint32_t written = raw.Reg()->slots[newSlot].writeCount;
    EXPECT_TRUE(Within(1.0, [&] { return raw.Reg()->slots[newSlot].writeCount != written; }))
        << "the audio thread does not write into the new slot";

    // Several beats later nobody has moved, and each instance holds exactly one slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    EXPECT_EQ(slotOf(kick), kickSlot);
    EXPECT_EQ(slotOf(snare), newSlot);
    if (c.newcomerTakesTheSlot) {
      EXPECT_EQ(slotOf(hat), oldSlot);
    }
    const std::vector<InstanceSlot> slots = NamedSlots();
    EXPECT_EQ(slots.size(), c.newcomerTakesTheSlot ? 3u : 2u);
    for (uint64_t id : {kick, snare}) {
      EXPECT_EQ(std::count_if(slots.begin(), slots.end(),
                              [&](const InstanceSlot& s) { return s.id == id; }),
                1);
    }
    if (c.newcomerTakesTheSlot) {
      // The newcomer publishes nothing: whatever moved in its slot but the stamp came from
      // the instance that lost it.
      RegistryLock lock(raw.Reg(), LockBudget{200, 5});
      ASSERT_TRUE(lock);
      const InstanceSlot& s = raw.Reg()->slots[oldSlot];
      EXPECT_EQ(s.id, hat);
      EXPECT_EQ(s.active, 1);
      EXPECT_STREQ(s.name, "Hat");
      EXPECT_EQ(s.role, 0);
      EXPECT_EQ(s.followedId, hatBefore.followedId);
      EXPECT_EQ(s.writeCount, hatBefore.writeCount);
      EXPECT_FLOAT_EQ(s.sensitivity, 0.1f);
      EXPECT_FLOAT_EQ(s.mixDb, -6.0f);
      EXPECT_EQ(s.paramSeq, hatBefore.paramSeq);
      EXPECT_EQ(std::memcmp(s.ring, hatBefore.ring, sizeof s.ring), 0);
    }
    Quit(hosts);
  }
}

}  // namespace
