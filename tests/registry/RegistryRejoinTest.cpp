// Instances that lost their registry find their way back without an editor: one that got
// no slot registers from its heartbeat once it can, and one whose segment name now leads
// to another object (replaced after a frozen or dead lock holder, or removed) moves there
// with its name, role, parameters and link. Every instance lives in a real process.
#include "InstanceHost.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using instance_host::OpenInstance;
using instance_host::ParseIds;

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
      return std::any_of(slots.begin(), slots.end(), [&](const InstanceSlot& s) { return s.id == id; });
    });
  }

  // Polls `ok` every 50 ms until it holds or `seconds` have passed.
  template <class F>
  static bool Within(double seconds, F&& ok) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (ok()) return true;
      if (SecondsSince(start) > seconds) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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

}  // namespace
