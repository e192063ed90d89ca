// Opening the registry, claiming and releasing a slot, and the recovery of segments that
// are malformed or abandoned.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"
#include "registry/SegmentFile.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace ondrel {

namespace bip = boost::interprocess;
using namespace registry_detail;

namespace {

constexpr int kStaleSeconds = 10;
constexpr int kHeaderChecks = 100;  // about 1 s for another process to finish initialising
constexpr int kHeaderPauseMs = 10;
// A segment being replaced by two processes at once: the loser of the race goes back and
// adopts the winner's object; a few rounds cover every interleaving that can occur.
constexpr int kAttachRounds = 3;

enum class Attach { kNew, kExisting, kFailed };

bool WaitForValidHeader(const bip::shared_memory_object& obj) {
  bip::mapped_region view(obj, bip::read_only, 0, kRegistrySize);
  const auto* reg = static_cast<const Registry*>(view.get_address());
  for (int i = 0; i < kHeaderChecks; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kHeaderPauseMs));
    if (HeaderValid(reg)) return true;
  }
  return false;
}

// Leaves `shm` holding the object to map, either one this process has just created (and
// sized) or a valid one that others use.
Attach AttachSegment(bip::shared_memory_object& shm) {
  const char* name = OndrelSHM::SegmentName();
  for (int round = 0; round < kAttachRounds; ++round) {
    bool created = false;
    try {
      bip::permissions perm;
      perm.set_permissions(0600);  // the registry is one user's business
      bip::shared_memory_object fresh(bip::create_only, name, bip::read_write, perm);
      created = true;
      fresh.truncate(static_cast<bip::offset_t>(kRegistrySize));
      shm.swap(fresh);
      return Attach::kNew;
    } catch (const bip::interprocess_exception& e) {
      if (created) {
        // Ours, never published: nobody else could have started to use it.
        bip::shared_memory_object::remove(name);
        return Attach::kFailed;
      }
      if (e.get_error_code() != bip::already_exists_error) return Attach::kFailed;
    }

    bip::shared_memory_object existing;
    try {
      bip::shared_memory_object opened(bip::open_only, name, bip::read_write);
      existing.swap(opened);
    } catch (const bip::interprocess_exception& e) {
      if (e.get_error_code() == bip::not_found_error) continue;  // removed meanwhile
      return Attach::kFailed;
    }

    ObjectStat st;
    // Another user's object is neither used nor removed: we run unregistered instead.
    if (!StatObject(existing, st) || st.uid != geteuid()) return Attach::kFailed;
    if (st.size < kRegistrySize && !WaitWhileSmall(existing, st)) return Attach::kFailed;
    if (IsRegistrySize(st.size) && WaitForValidHeader(existing)) {
      shm.swap(existing);
      return Attach::kExisting;
    }
    RemoveIfSame(name, st);
  }
  return Attach::kFailed;
}

void ClaimSlot(InstanceSlot& slot, uint64_t id, const SlotInit& init) {
  std::memset(&slot, 0, sizeof slot);
  slot.id = id;
  slot.active = 1;
  slot.heartbeat = RegistryNow();
  slot.envRate = kEnvRate;
  slot.role = init.role;
  slot.sensitivity = init.sensitivity;
  slot.attackMs = init.attackMs;
  slot.releaseMs = init.releaseMs;
  slot.mixDb = init.mixDb;
  CopyName(slot.name, init.name);
}

// A copy of a seqlocked name: a rewrite in progress is waited out for a few rounds.
bool CopyStable(const SeqName& from, char (&out)[kNameSize]) {
  for (int i = 0; i < 100; ++i) {
    if (from.Copy(out)) return true;
    std::this_thread::yield();
  }
  return false;
}

// Gives a slot back in an object the instance has left. The long budget (which also takes
// a dead holder's lock over) bounds it; a lock that stays held leaves the slot to the
// dead-slot cleanup of whoever still lives there.
void ReleaseIn(const Attachment& a) {
  RegistryLock lock(a.reg, RegistryLock::kLong);
  if (lock && a.OwnsLocked()) a.Own().active = 0;
}

}  // namespace

OndrelSHM::~OndrelSHM() {
  ReleaseSlot();
  // Only now may the mappings go: until the instance is destroyed its audio thread may still
  // hold an attachment it loaded.
  for (auto& a : mAttachments) a.reset();
}

void OndrelSHM::Publish(const Attachment* a) {
  mAttach.store(a, std::memory_order_release);
  std::atomic_ref<int32_t>(mSlot).store(a != nullptr ? a->slot : -1, std::memory_order_relaxed);
  std::atomic_ref<uint64_t>(mId).store(a != nullptr ? a->id : 0, std::memory_order_relaxed);
  std::atomic_ref<bool>(mIsOpen).store(a != nullptr, std::memory_order_release);
}

void OndrelSHM::ReleaseSlot() {
  const Attachment* a = mAttach.load(std::memory_order_acquire);
  if (a != nullptr) ReleaseIn(*a);
  Publish(nullptr);
  mFollowedId.store(0);
}

bool OndrelSHM::Open(const SlotInit& init) {
  ReleaseSlot();
  // Nobody else uses the client during Open, so earlier attachments can go now.
  for (auto& a : mAttachments) a.reset();
  mAttachCount = 0;
  mWritersOf = nullptr;

  mOwnName.Set(init.name);
  std::atomic_ref<int32_t>(mRole).store(init.role, std::memory_order_relaxed);
  mSensitivity.store(init.sensitivity, std::memory_order_relaxed);
  mAttackMs.store(init.attackMs, std::memory_order_relaxed);
  mReleaseMs.store(init.releaseMs, std::memory_order_relaxed);
  mMixDb.store(init.mixDb, std::memory_order_relaxed);
  return AttachAndClaim();
}

bool OndrelSHM::CopyOwnInit(SlotInit& init, char (&name)[kNameSize]) const {
  if (!CopyStable(mOwnName, name)) return false;
  init.name = name;
  init.role = std::atomic_ref<int32_t>(const_cast<int32_t&>(mRole)).load(std::memory_order_relaxed);
  init.sensitivity = mSensitivity.load(std::memory_order_relaxed);
  init.attackMs = mAttackMs.load(std::memory_order_relaxed);
  init.releaseMs = mReleaseMs.load(std::memory_order_relaxed);
  init.mixDb = mMixDb.load(std::memory_order_relaxed);
  return true;
}

bool OndrelSHM::AttachAndClaim() {
  if (mAttachCount >= kMaxAttachments) return false;
  static std::mutex sInitMutex;

  try {
    auto att = std::make_unique<Attachment>();
    std::lock_guard<std::mutex> hold(sInitMutex);
    ForceCleanIfStale(kStaleSeconds);

    const Attach attach = AttachSegment(att->shm);
    if (attach == Attach::kFailed) return false;
    ObjectStat st;
    if (!StatObject(att->shm, st)) return false;
    att->dev = st.dev;
    att->ino = st.ino;

    bip::mapped_region region(att->shm, bip::read_write, 0, kRegistrySize);
    att->region.swap(region);
    auto* reg = static_cast<Registry*>(att->region.get_address());

    if (attach == Attach::kNew) {
      std::memset(reinterpret_cast<unsigned char*>(reg) + 8, 0, kRegistrySize - 8);
      reg->version = kRegistryVersion;
      reg->lock = 0;
      reg->slotHighWater = 0;
      reg->magic = 0;
      PublishMagic(reg);
    }
    att->reg = reg;
    // The same id wherever the instance lives: peers that follow it keep a valid link when
    // they move too.
    att->id = (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) ^
              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));

    SlotInit init;
    char name[kNameSize];
    if (!CopyOwnInit(init, name)) return false;
    char peerName[kNameSize];
    const bool havePeer = CopyStable(mPeerName, peerName) && peerName[0] != '\0';
    const int64_t now = RegistryNow();
    {
      RegistryLock lock(reg, RegistryLock::kLong);
      if (!lock) return false;  // lock busy past the budget
      for (int k = 0; k < kRegistrySlots; ++k) {
        if (reg->slots[k].active == 0) {
          att->slot = k;
          break;
        }
      }
      if (att->slot < 0) return false;  // every slot taken
      ClaimSlot(reg->slots[att->slot], att->id, init);
      if (reg->slotHighWater <= att->slot) reg->slotHighWater = att->slot + 1;
      // A fresh slot follows nobody; the persisted peer name says whom it followed.
      mFollowedId.store(0);
      if (havePeer) {
        const int k = FindLiveByNameLocked(*att, peerName, now);
        if (k >= 0) LinkLocked(*att, reg->slots[k].id);
      }
    }
    const Attachment* published = att.get();
    mAttachments[mAttachCount++] = std::move(att);
    Publish(published);
    return true;
  } catch (...) {
    return false;
  }
}

bool OndrelSHM::NameRefersToOurObject() const {
  const Attachment* a = Current();
  if (a == nullptr) return false;
  try {
    bip::shared_memory_object named(bip::open_only, SegmentName(), bip::read_only);
    ObjectStat st;
    if (!StatObject(named, st)) return true;  // cannot tell: stay
    return st.dev == a->dev && st.ino == a->ino;
  } catch (const bip::interprocess_exception& e) {
    // Gone: the next Open anywhere makes a new one, and so do we. Any other failure to
    // look is no reason to leave.
    return e.get_error_code() != bip::not_found_error;
  } catch (...) {
    return true;
  }
}

bool OndrelSHM::FollowNamedSegment() {
  if (IsUsable() && NameRefersToOurObject()) return false;
  return MoveToNamedSegment();
}

bool OndrelSHM::MoveToNamedSegment() {
  const Attachment* old = Current();
  if (!AttachAndClaim()) return false;
  if (old != nullptr) ReleaseIn(*old);
  return true;
}

void OndrelSHM::ForceCleanIfStale(int seconds) {
  const char* name = SegmentName();
  try {
    bip::shared_memory_object obj;
    try {
      bip::shared_memory_object opened(bip::open_only, name, bip::read_only);
      obj.swap(opened);
    } catch (...) {
      return;
    }
    ObjectStat st;
    // Without an owner we cannot tell whether the object is ours to remove.
    if (!StatObject(obj, st) || st.uid != geteuid()) return;
    if (st.size < kRegistrySize) {
      if (!WaitWhileSmall(obj, st)) return;
      if (st.size < kRegistrySize) {
        RemoveIfSame(name, st);
        return;
      }
    }

    {
      bip::mapped_region view(obj, bip::read_only, 0, kRegistrySize);
      const auto* reg = static_cast<const Registry*>(view.get_address());
      // Still being initialised, or of another format: Open decides about it.
      if (LoadMagic(reg) != kRegistryMagic) return;
      const int64_t now = RegistryNow();
      for (const InstanceSlot& slot : reg->slots) {
        // A stamp more than `seconds` ahead (a clock set back) does not count as live either.
        const int64_t age = now - slot.heartbeat;
        if (slot.active == 1 && age <= static_cast<int64_t>(seconds) &&
            -age <= static_cast<int64_t>(seconds))
          return;
      }
    }
    RemoveIfSame(name, st);
  } catch (...) {
  }
}

Registry* OndrelSHM::GetRegistry() const {
  const Attachment* a = Current();
  return a != nullptr ? a->reg : nullptr;
}

InstanceSlot* OndrelSHM::OwnSlot() const {
  const Attachment* a = Current();
  return a != nullptr ? &a->Own() : nullptr;
}

bool OndrelSHM::OwnsSlotLocked() const {
  const Attachment* a = Current();
  return a != nullptr && a->OwnsLocked();
}

}  // namespace ondrel
