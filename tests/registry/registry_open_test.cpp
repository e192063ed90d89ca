// Opening the registry across processes: claims, the full table, malformed and abandoned
// objects, objects of another user.
#include "ChildProcess.h"
#include "SegmentTestSupport.h"

#include <memory>
#include <new>
#include <sstream>
#include <thread>

namespace {

class OpenTest : public SegmentTest {};

uint64_t ExpectedId(const void* client, pid_t pid) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32) ^
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(client));
}

// Storage at the same address in parent and forked child.
alignas(OndrelSHM) unsigned char gClientStorage[sizeof(OndrelSHM)];

TEST_F(OpenTest, TwoProcessesSeeEachOthersSlots) {
  OndrelSHM* a = new (gClientStorage) OndrelSHM();
  ASSERT_TRUE(a->Open());
  EXPECT_EQ(a->mSlot, 0);
  EXPECT_EQ(a->mId, ExpectedId(a, ::getpid()));

  ChildProcess child([](LineChannel& link) {
    OndrelSHM* b = new (gClientStorage) OndrelSHM();  // same address as the parent's client
    if (!b->Open()) return 1;
    link.Send(std::to_string(b->mSlot) + " " + std::to_string(b->mId));
    std::istringstream in(link.Receive());
    uint64_t parentId = 0;
    in >> parentId;
    bool sees = false;
    WithLock(*b, [&](Registry& reg) { sees = reg.slots[0].active == 1 && reg.slots[0].id == parentId; });
    link.Send(sees ? "sees" : "blind");
    link.Receive();  // wait for the go to release
    b->~OndrelSHM();
    link.Send("released");
    return 0;
  });
  ASSERT_TRUE(child.Started());
  std::istringstream reply(child.Receive());
  int childSlot = -1;
  uint64_t childId = 0;
  reply >> childSlot >> childId;
  ASSERT_EQ(childSlot, 1);
  EXPECT_EQ(childId, ExpectedId(gClientStorage, child.Pid()));
  EXPECT_NE(childId, a->mId);

  bool seesChild = false;
  ASSERT_TRUE(WithLock(*a, [&](Registry& reg) {
    seesChild = reg.slots[1].active == 1 && reg.slots[1].id == childId && reg.slotHighWater == 2;
  }));
  EXPECT_TRUE(seesChild);
  child.Send(std::to_string(a->mId));
  EXPECT_EQ(child.Receive(), "sees");
  child.Send("release");
  EXPECT_EQ(child.Receive(), "released");
  EXPECT_EQ(child.Wait(), 0);
  bool freed = false;
  ASSERT_TRUE(WithLock(*a, [&](Registry& reg) { freed = reg.slots[1].active == 0; }));
  EXPECT_TRUE(freed);
  a->~OndrelSHM();
}

TEST_F(OpenTest, SixteenClientsFillTheTableAndTheSeventeenthStaysClosed) {
  // Slots 0-7 in this process, 8-15 in a child: the claim is decided in the segment.
  std::vector<std::unique_ptr<OndrelSHM>> mine;
  for (int i = 0; i < 8; ++i) {
    mine.push_back(std::make_unique<OndrelSHM>());
    ASSERT_TRUE(mine.back()->Open());
    EXPECT_EQ(mine.back()->mSlot, i);
  }
  ChildProcess child([](LineChannel& link) {
    std::vector<std::unique_ptr<OndrelSHM>> theirs;
    std::string slots;
    for (int i = 0; i < 8; ++i) {
      theirs.push_back(std::make_unique<OndrelSHM>());
      if (!theirs.back()->Open()) return 1;
      slots += std::to_string(theirs.back()->mSlot) + " ";
    }
    link.Send(slots);
    link.Receive();
    return 0;
  });
  EXPECT_EQ(child.Receive(), "8 9 10 11 12 13 14 15 ");

  std::vector<uint8_t> before;
  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  before = raw.Copy();
  {
    OndrelSHM seventeenth;
    EXPECT_FALSE(seventeenth.Open());
    EXPECT_FALSE(seventeenth.mIsOpen);
    EXPECT_EQ(seventeenth.mSlot, -1);
    EXPECT_EQ(seventeenth.mId, 0u);
    EXPECT_EQ(seventeenth.GetRegistry(), nullptr);
    EXPECT_EQ(seventeenth.OwnSlot(), nullptr);
  }  // its destructor touches no slot
  EXPECT_EQ(raw.Copy(), before);
  EXPECT_EQ(raw.Reg()->slotHighWater, 16);

  // A released middle slot is the next one claimed; the high-water mark stays.
  mine[2]->ReleaseSlot();
  OndrelSHM next;
  ASSERT_TRUE(next.Open());
  EXPECT_EQ(next.mSlot, 2);
  EXPECT_EQ(raw.Reg()->slotHighWater, 16);
  child.Send("quit");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(OpenTest, LowestFreeSlotIsClaimedAndHighWaterOnlyRises) {
  std::vector<std::unique_ptr<OndrelSHM>> c;
  for (int i = 0; i < 5; ++i) {
    c.push_back(std::make_unique<OndrelSHM>());
    ASSERT_TRUE(c.back()->Open());
  }
  RawSegment raw;
  ASSERT_TRUE(raw.Attach());
  EXPECT_EQ(raw.Reg()->slotHighWater, 5);
  c[2]->ReleaseSlot();
  EXPECT_EQ(raw.Reg()->slotHighWater, 5);
  OndrelSHM sixth;
  ASSERT_TRUE(sixth.Open());
  EXPECT_EQ(sixth.mSlot, 2);
  EXPECT_EQ(raw.Reg()->slotHighWater, 5);
  // The claim wiped what the previous owner left in the slot.
  EXPECT_EQ(raw.Reg()->slots[2].id, sixth.mId);
  EXPECT_STREQ(raw.Reg()->slots[2].name, "Ondrel");
}

// --- objects that are not a usable registry ----------------------------------------------

struct Malformed {
  const char* what;
  size_t size;
  uint32_t version;
  uint32_t magic;
  bool liveSlot;  // a slot with a fresh stamp, so the stale check alone cannot remove it
};

TEST_F(OpenTest, MalformedObjectsAreReplaced) {
  const Malformed cases[] = {
      {"1000 bytes", 1000, 0, 0, false},
      {"right size, never initialised", kRegistrySize, 2, 0, true},
      {"version 3", kRegistrySize, 3, kRegistryMagic, true},
      {"too large", kRegistrySize + 4096, 2, kRegistryMagic, true},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    RawSegment old;
    ASSERT_TRUE(old.Create(c.size));
    std::memset(old.Bytes(), 0xA5, c.size);
    if (c.size >= kRegistrySize) {
      std::memset(old.Bytes(), 0, kRegistrySize);
      old.Reg()->version = c.version;
      old.Reg()->magic = c.magic;
      if (c.liveSlot) {
        old.Reg()->slots[0].active = 1;
        old.Reg()->slots[0].id = 42;
        old.Reg()->slots[0].heartbeat = RegistryNow();
      }
    }
    old.Bytes()[c.size - 1] = 0xA5;
    const auto start = std::chrono::steady_clock::now();
    OndrelSHM a;
    ASSERT_TRUE(a.Open());
    EXPECT_LT(SecondsSince(start), 10.0);
    const struct stat now = StatSegment();
    EXPECT_NE(now.st_ino, old.Stat().st_ino) << "the malformed object is still in place";
    EXPECT_EQ(now.st_size, static_cast<off_t>(kRegistrySize));
    EXPECT_EQ(a.mSlot, 0);
    EXPECT_EQ(a.GetRegistry()->version, 2u);
    EXPECT_EQ(a.GetRegistry()->magic, kRegistryMagic);
    // The old mapping still holds the old bytes.
    EXPECT_EQ(old.Bytes()[c.size - 1], 0xA5);
  }
}

// The right size without a header yet is another process initialising: once it publishes a
// valid header within the wait, the object is used as it is.
TEST_F(OpenTest, ObjectValidatedDuringTheWaitIsAdopted) {
  RawSegment pending;
  ASSERT_TRUE(pending.Create(kRegistrySize));
  InstanceSlot& marker = pending.Reg()->slots[5];
  marker.active = 1;
  marker.id = 0x1234;
  marker.heartbeat = RegistryNow();
  CopyName(marker.name, "Marker");

  ChildProcess initialiser([](LineChannel& link) {
    RawSegment seg;
    if (!seg.Attach()) return 1;
    link.Send("ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    seg.Reg()->version = kRegistryVersion;
    __atomic_store_n(&seg.Reg()->magic, kRegistryMagic, __ATOMIC_RELEASE);
    return 0;
  });
  ASSERT_EQ(initialiser.Receive(), "ready");
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  EXPECT_EQ(initialiser.Wait(), 0);
  EXPECT_EQ(StatSegment().st_ino, pending.Stat().st_ino);
  EXPECT_EQ(a.mSlot, 0);
  EXPECT_EQ(pending.Reg()->slots[5].id, 0x1234u);
  EXPECT_STREQ(pending.Reg()->slots[5].name, "Marker");
  EXPECT_EQ(pending.Reg()->slots[0].id, a.mId);
}

// Two processes waiting on the same malformed object: the one that gives up later must not
// remove the replacement the other has made meanwhile, but join it.
TEST_F(OpenTest, ReplacementMadeWhileWaitingIsJoinedNotRemoved) {
  RawSegment broken;
  ASSERT_TRUE(broken.Create(kRegistrySize));  // right size, never initialised

  ChildProcess waiter([](LineChannel& link) {
    link.Send("opening");
    OndrelSHM b;
    if (!b.Open()) return 1;
    link.Send(std::to_string(b.mSlot) + " " + std::to_string(b.mId));
    link.Receive();
    return 0;
  });
  ASSERT_EQ(waiter.Receive(), "opening");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the child is now waiting
  RemoveSegment();
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  const ino_t ours = StatSegment().st_ino;

  std::istringstream reply(waiter.Receive());
  int slot = -1;
  uint64_t id = 0;
  reply >> slot >> id;
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(StatSegment().st_ino, ours);
  EXPECT_EQ(a.GetRegistry()->slots[1].id, id);
  waiter.Send("quit");
  EXPECT_EQ(waiter.Wait(), 0);
}

// Between its exclusive creation and its truncation an object is briefly empty. A process
// opening at that instant must wait for it, not replace it: both must end up in one segment.
TEST_F(OpenTest, HalfCreatedObjectThatGrowsInTimeIsNotReplaced) {
  ChildProcess creator([](LineChannel& link) {
    const int fd = ::shm_open(ShmName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    struct stat st {};
    ::fstat(fd, &st);
    link.Send(std::to_string(st.st_ino));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (::ftruncate(fd, static_cast<off_t>(kRegistrySize)) != 0) return 2;
    void* p = ::mmap(nullptr, kRegistrySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return 3;
    auto* reg = static_cast<Registry*>(p);
    reg->version = kRegistryVersion;
    reg->slots[9].active = 1;
    reg->slots[9].id = 0x9999;
    reg->slots[9].heartbeat = RegistryNow();
    __atomic_store_n(&reg->magic, kRegistryMagic, __ATOMIC_RELEASE);
    return 0;
  });
  const std::string ino = creator.Receive();
  ASSERT_FALSE(ino.empty());
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  EXPECT_EQ(creator.Wait(), 0);
  EXPECT_EQ(std::to_string(StatSegment().st_ino), ino);
  EXPECT_EQ(a.GetRegistry()->slots[9].id, 0x9999u);
  EXPECT_EQ(a.mSlot, 0);
}

// An object that stays small is malformed after the short wait and gets replaced.
TEST_F(OpenTest, StaleCheckRemovesAnObjectThatStaysSmall) {
  RawSegment small;
  ASSERT_TRUE(small.Create(0));
  OndrelSHM::ForceCleanIfStale(10);
  EXPECT_FALSE(SegmentExists());
}

// --- abandoned segments ------------------------------------------------------------------

TEST_F(OpenTest, StaleCheckKeepsTenSecondStampsAndRemovesElevenSecondOnes) {
  const int64_t t = RegistryNow();
  FreezeRegistryClockForTesting(t);
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  const ino_t ino = StatSegment().st_ino;

  FreezeRegistryClockForTesting(t + 10);
  OndrelSHM::ForceCleanIfStale(10);
  ASSERT_TRUE(SegmentExists());
  EXPECT_EQ(StatSegment().st_ino, ino);

  FreezeRegistryClockForTesting(t + 11);
  OndrelSHM::ForceCleanIfStale(10);
  EXPECT_FALSE(SegmentExists());
  // The mapping outlives the name.
  EXPECT_EQ(a.GetRegistry()->magic, kRegistryMagic);
  EXPECT_EQ(a.GetRegistry()->slots[0].id, a.mId);

  // The next instance starts a new segment of its own.
  OndrelSHM b;
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(b.mSlot, 0);
  EXPECT_NE(b.GetRegistry(), a.GetRegistry());
}

TEST_F(OpenTest, SegmentWithoutActiveSlotIsReplacedByTheNextOpen) {
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  const ino_t ino = StatSegment().st_ino;
  OndrelSHM b;
  ASSERT_TRUE(b.Open());
  b.ReleaseSlot();
  OndrelSHM::ForceCleanIfStale(10);  // a is live
  EXPECT_EQ(StatSegment().st_ino, ino);
  a.ReleaseSlot();

  RawSegment keep;  // hold the old inode so it cannot be recycled
  ASSERT_TRUE(keep.Attach());
  OndrelSHM c;
  ASSERT_TRUE(c.Open());
  EXPECT_NE(StatSegment().st_ino, ino);
  EXPECT_EQ(c.mSlot, 0);
  EXPECT_EQ(c.GetRegistry()->slotHighWater, 1);
}

// A valid segment of the wrong version with a live slot is not the stale check's business,
// but Open waits about a second for it to become valid and then replaces it.
TEST_F(OpenTest, WrongVersionSurvivesTheStaleCheckButNotOpen) {
  OndrelSHM a;
  ASSERT_TRUE(a.Open());
  RawSegment old;
  ASSERT_TRUE(old.Attach());
  old.Reg()->version = 3;
  OndrelSHM::ForceCleanIfStale(10);
  EXPECT_EQ(StatSegment().st_ino, old.Stat().st_ino);

  const auto start = std::chrono::steady_clock::now();
  OndrelSHM b;
  ASSERT_TRUE(b.Open());
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_NE(StatSegment().st_ino, old.Stat().st_ino);
  EXPECT_EQ(b.mSlot, 0);
  EXPECT_EQ(b.GetRegistry()->version, 2u);
  EXPECT_EQ(old.Reg()->version, 3u);
}

// --- another user's object -----------------------------------------------------------------

constexpr uid_t kNobody = 65534;

bool BecomeNobody() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

TEST_F(OpenTest, AnotherUsersObjectIsNeitherUsedNorRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";

  struct Case {
    const char* what;
    bool asRegistry;  // a valid registry opened by the other user, or a 1000-byte object
  };
  const Case cases[] = {{"valid registry", true}, {"1000-byte object", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveSegment();
    ChildProcess other([&c](LineChannel& link) {
      if (!BecomeNobody()) return 1;
      if (c.asRegistry) {
        auto* shm = new OndrelSHM();  // never destroyed: the slot stays active
        if (!shm->Open()) return 2;
      } else {
        RawSegment raw;
        if (!raw.Create(1000)) return 3;
        std::memset(raw.Bytes(), 0x5A, 1000);
      }
      link.Send("done");
      return 0;
    });
    ASSERT_EQ(other.Receive(), "done");
    ASSERT_EQ(other.Wait(), 0);

    RawSegment theirs;
    ASSERT_TRUE(theirs.Attach());
    const struct stat st = theirs.Stat();
    ASSERT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<uint8_t> before = theirs.Copy();

    // Even with every stamp long stale, it is not ours to clean up.
    FreezeRegistryClockForTesting(RegistryNow() + 3600);
    OndrelSHM::ForceCleanIfStale(10);
    OndrelSHM mine;
    EXPECT_FALSE(mine.Open());
    EXPECT_FALSE(mine.mIsOpen);
    EXPECT_EQ(mine.GetRegistry(), nullptr);
    FreezeRegistryClockForTesting(0);

    ASSERT_TRUE(SegmentExists());
    EXPECT_EQ(StatSegment().st_ino, st.st_ino);
    EXPECT_EQ(StatSegment().st_uid, kNobody);
    EXPECT_EQ(theirs.Copy(), before);
  }
}

}  // namespace
