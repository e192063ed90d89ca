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

}  // namespace

OndrelSHM::~OndrelSHM() {
  ReleaseSlot();
  bip::mapped_region noRegion;
  mRegion.swap(noRegion);
  bip::shared_memory_object noObject;
  mShm.swap(noObject);
}

void OndrelSHM::ReleaseSlot() {
  if (IsUsable()) {
    RegistryLock lock(mRegistry, RegistryLock::kLong);
    // A slot that was freed as stale and claimed by someone else is theirs now.
    if (lock && OwnsSlotLocked()) mRegistry->slots[mSlot].active = 0;
  }
  mRegistry = nullptr;
  mIsOpen = false;
  mSlot = -1;
  mId = 0;
  mFollowedId.store(0);
}

bool OndrelSHM::Open(const SlotInit& init) {
  ReleaseSlot();
  static std::mutex sInitMutex;

  try {
    std::lock_guard<std::mutex> hold(sInitMutex);
    ForceCleanIfStale(kStaleSeconds);

    const Attach attach = AttachSegment(mShm);
    if (attach == Attach::kFailed) return false;

    bip::mapped_region region(mShm, bip::read_write, 0, kRegistrySize);
    mRegion.swap(region);
    auto* reg = static_cast<Registry*>(mRegion.get_address());

    if (attach == Attach::kNew) {
      std::memset(reinterpret_cast<unsigned char*>(reg) + 8, 0, kRegistrySize - 8);
      reg->version = kRegistryVersion;
      reg->lock = 0;
      reg->slotHighWater = 0;
      reg->magic = 0;
      mRegistry = reg;
      PublishMagic(reg);
    } else {
      mRegistry = reg;
    }

    mId = (static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32) ^
          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));

    std::atomic_ref<int32_t>(mRole).store(init.role, std::memory_order_relaxed);
    {
      RegistryLock lock(mRegistry, RegistryLock::kLong);
      mSlot = -1;
      if (lock) {
        for (int k = 0; k < kRegistrySlots; ++k) {
          if (mRegistry->slots[k].active == 0) {
            mSlot = k;
            break;
          }
        }
      }
      if (mSlot < 0) {  // lock busy past the budget, or every slot taken
        mRegistry = nullptr;
        mId = 0;
        return false;
      }
      ClaimSlot(mRegistry->slots[mSlot], mId, init);
      if (mRegistry->slotHighWater <= mSlot) mRegistry->slotHighWater = mSlot + 1;
    }
    mIsOpen = true;
    return true;
  } catch (...) {
    mRegistry = nullptr;
    mIsOpen = false;
    mSlot = -1;
    mId = 0;
    return false;
  }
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
        if (slot.active == 1 && age <= static_cast<int64_t>(seconds) && -age <= static_cast<int64_t>(seconds)) return;
      }
    }
    RemoveIfSame(name, st);
  } catch (...) {
  }
}

InstanceSlot* OndrelSHM::OwnSlot() const {
  return IsUsable() && mSlot < kRegistrySlots ? &mRegistry->slots[mSlot] : nullptr;
}

bool OndrelSHM::OwnsSlotLocked() const {
  const InstanceSlot* own = OwnSlot();
  return own != nullptr && mId != 0 && own->id == mId;
}

}  // namespace ondrel
