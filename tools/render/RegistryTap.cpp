#include "tools/render/RegistryTap.h"

#include "registry/OndrelSHM.h"

#include <cmath>

using namespace ondrel;

namespace render {

std::string RegistryTap::SegmentName() const { return OndrelSHM::SegmentName(); }

bool RegistryTap::Attach(std::string& why) { return mView.Attach(why); }

bool RegistryTap::FindSender(const char* name, std::string& why) {
  if (!mView.Attached()) {
    why = "registry not attached";
    return false;
  }
  {
    RegistryLock lock = mView.Lock(RegistryLock::kLong);
    if (!lock) {
      why = "the registry stayed locked";
      return false;
    }
    for (int i = 0; i < kRegistrySlots; ++i) {
      const InstanceSlot& s = mView.Get()->slots[i];
      if (s.active == 1 && NamesEqual(s.name, name)) {
        mSenderSlot = i;
        mSenderId = s.id;
        mReadCount = s.writeCount;
        break;
      }
    }
  }
  if (mSenderSlot < 0) {
    why = "no live instance named '" + std::string(name) + "' in the registry";
    return false;
  }
  return true;
}

void RegistryTap::Poll(uint64_t samplesDone, double sampleRate) {
  if (!mView.Attached() || mSenderSlot < 0) return;
  uint32_t fresh = 0;
  uint32_t take = 0;
  {
    // Not an audio thread: a short bounded wait is fine, and a miss only defers the read,
    // since the ring keeps about two seconds of points.
    RegistryLock lock = mView.Lock(RegistryLock::kSnapshot);
    if (!lock) return;
    const InstanceSlot& s = mView.Get()->slots[mSenderSlot];
    if (s.active != 1 || s.id != mSenderId) {
      mSenderSlot = -1;
      return;
    }
    fresh = s.writeCount - mReadCount;  // wraps like the counter itself
    take = fresh;
    if (take > kRingSize) take = kRingSize;
    mScratch.resize(take);
    if (take > 0) RingReadNewest(s, mScratch.data(), take);
    mReadCount = s.writeCount;
  }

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
  if (!mView.Attached() || mSenderSlot < 0) return -1;
  RegistryLock lock = mView.Lock(RegistryLock::kLong);
  if (!lock) return -1;
  int n = 0;
  for (int i = 0; i < kRegistrySlots; ++i) {
    const InstanceSlot& s = mView.Get()->slots[i];
    if (i != mSenderSlot && s.active == 1 && s.followedId == mSenderId) ++n;
  }
  return n;
}

int RegistryTap::ActiveSlots() {
  if (!mView.Attached()) return -1;
  RegistryLock lock = mView.Lock(RegistryLock::kLong);
  if (!lock) return -1;
  int n = 0;
  for (int i = 0; i < kRegistrySlots; ++i) n += mView.Get()->slots[i].active == 1 ? 1 : 0;
  return n;
}

}  // namespace render
