#include "tools/render/RegistryTap.h"

#include "registry/OndrelSHM.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace render {

std::string RegistryTap::SegmentName() const { return OndrelSHM::SegmentName(); }

bool RegistryTap::Attach(std::string& why) {
  const char* name = OndrelSHM::SegmentName();
  try {
    bip::shared_memory_object shm(bip::open_only, name, bip::read_write);
    struct stat st {};
    if (fstat(shm.get_mapping_handle().handle, &st) != 0) {
      why = "cannot inspect the registry segment";
      return false;
    }
    // Same rule as the plug-in: another user's segment is not ours to touch.
    if (st.st_uid != geteuid()) {
      why = "the registry segment belongs to another user";
      return false;
    }
    if (static_cast<size_t>(st.st_size) < kRegistrySize) {
      why = "the registry segment is too small";
      return false;
    }
    bip::mapped_region region(shm, bip::read_write, 0, kRegistrySize);
    auto* reg = static_cast<Registry*>(region.get_address());
    if (reg->magic != kRegistryMagic || reg->version != kRegistryVersion) {
      why = "the registry segment has an unknown format";
      return false;
    }
    mShm.swap(shm);
    mRegion.swap(region);
    mRegistry = reg;
    return true;
  } catch (const bip::interprocess_exception& e) {
    why = std::string("cannot open the registry segment '") + name + "': " + e.what();
    return false;
  }
}

bool RegistryTap::FindSender(const char* name, std::string& why) {
  if (mRegistry == nullptr) {
    why = "registry not attached";
    return false;
  }
  if (!LockRegistry(mRegistry, kLongRetries, kLongPauseMs)) {
    why = "the registry stayed locked";
    return false;
  }
  for (int i = 0; i < kRegistrySlots; ++i) {
    const InstanceSlot& s = mRegistry->slots[i];
    if (s.active == 1 && NamesEqual(s.name, name)) {
      mSenderSlot = i;
      mSenderId = s.id;
      mReadCount = s.writeCount;
      break;
    }
  }
  UnlockRegistry(mRegistry);
  if (mSenderSlot < 0) {
    why = "no live instance named '" + std::string(name) + "' in the registry";
    return false;
  }
  return true;
}

void RegistryTap::Poll(uint64_t samplesDone, double sampleRate) {
  if (mRegistry == nullptr || mSenderSlot < 0) return;
  // Not an audio thread: a short bounded wait is fine, and a miss only defers the read,
  // since the ring keeps about two seconds of points.
  if (!LockRegistry(mRegistry, kSnapshotRetries, kSnapshotPauseMs)) return;
  const InstanceSlot& s = mRegistry->slots[mSenderSlot];
  if (s.active != 1 || s.id != mSenderId) {
    UnlockRegistry(mRegistry);
    mSenderSlot = -1;
    return;
  }
  uint32_t fresh = s.writeCount - mReadCount;  // wraps like the counter itself
  uint32_t take = fresh;
  if (take > kRingSize) take = kRingSize;
  mScratch.resize(take);
  if (take > 0) RingReadNewest(s, mScratch.data(), take);
  mReadCount = s.writeCount;
  UnlockRegistry(mRegistry);

  const uint64_t overrun = fresh - take;
  mLost += overrun;
  mNextIndex += overrun;
  // Points completed so far by the Sender's decimation (kEnvRate per second). A deficit
  // of more than rounding means batches were dropped: leave a gap where they were.
  const auto expected =
      static_cast<uint64_t>(std::floor(static_cast<double>(samplesDone) * kEnvRate / sampleRate));
  if (expected > mNextIndex + take + 2) {
    mLost += expected - (mNextIndex + take);
    mNextIndex = expected - take;
  }
  for (uint32_t i = 0; i < take; ++i) {
    const double t = (static_cast<double>(mNextIndex) + 0.5) / kEnvRate;
    mPoints.push_back({t, mScratch[i]});
    ++mNextIndex;
  }
}

int RegistryTap::FollowersOfSender() {
  if (mRegistry == nullptr || mSenderSlot < 0) return -1;
  if (!LockRegistry(mRegistry, kLongRetries, kLongPauseMs)) return -1;
  int n = 0;
  for (int i = 0; i < kRegistrySlots; ++i) {
    const InstanceSlot& s = mRegistry->slots[i];
    if (i != mSenderSlot && s.active == 1 && s.followedId == mSenderId) ++n;
  }
  UnlockRegistry(mRegistry);
  return n;
}

int RegistryTap::ActiveSlots() {
  if (mRegistry == nullptr) return -1;
  if (!LockRegistry(mRegistry, kLongRetries, kLongPauseMs)) return -1;
  int n = 0;
  for (int i = 0; i < kRegistrySlots; ++i) n += mRegistry->slots[i].active == 1 ? 1 : 0;
  UnlockRegistry(mRegistry);
  return n;
}

}  // namespace render
