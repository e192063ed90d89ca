// Heartbeats of the own slot, the cleanup of slots whose owners stopped beating, and the
// heartbeat thread's other rounds: a lock left by a dead process, a link to a peer that
// has gone.
#include "registry/OndrelSHM.h"

#include "registry/Clock.h"

#include <algorithm>
#include <chrono>
#ifdef ONDREL_TEST_SEAMS
#include <cstdlib>
#include <thread>
#endif

namespace ondrel {

namespace {
constexpr int64_t kDeadAfterSeconds = 10;
// The thread wakes every half second for its cheap rounds and beats every sixth wake
// (3 s), so a live instance misses three beats before anyone judges it dead.
constexpr auto kTick = std::chrono::milliseconds(500);
constexpr int kTicksPerBeat = 6;
// A followed peer whose ring has not moved for this long, while an instance of its name
// publishes, has been replaced by that instance.
constexpr auto kPeerSilentAfter = std::chrono::milliseconds(1000);

#ifdef ONDREL_TEST_SEAMS
// The benchmarks measure the former wait beside this one: sleeps of 100 ms with the stop
// looked at only between them, so that closing an instance waited up to 100 ms. Asked for
// through the environment, because a benchmark reaches the bundle only through its ABI.
bool FormerWaitAsked() {
  const char* v = std::getenv("ONDREL_TEST_FORMER_HEARTBEAT_WAIT");
  return v != nullptr && v[0] == '1';
}

bool FormerWait(const StopSignal& stop, std::chrono::milliseconds span) {
  for (auto waited = std::chrono::milliseconds(0); waited < span;
       waited += std::chrono::milliseconds(100)) {
    if (stop.StopRequested()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return stop.StopRequested();
}
#endif
}  // namespace

bool OndrelSHM::StampIsStale(int64_t now, int64_t heartbeat) {
  // A stamp far ahead of now comes from a clock that was set back; left alone it would
  // look live until the clock caught up, holding its slot (and its segment) hostage.
  return now - heartbeat > kDeadAfterSeconds || heartbeat - now > kDeadAfterSeconds;
}

bool OndrelSHM::HeartbeatOnce() {
  const Attachment* a = Current();
  if (a == nullptr) return true;
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (!lock) return true;  // a busy lock tells nothing about the slot
  // The id test keeps a slot that another instance has claimed from being taken back.
  if (!a->OwnsLocked()) return false;
  InstanceSlot& slot = a->Own();
  slot.active = 1;
  slot.role = std::atomic_ref<int32_t>(mRole).load(std::memory_order_relaxed);
  slot.heartbeat = RegistryNow();
  return true;
}

bool OndrelSHM::RecoverLockFromDeadHolder() {
  const Attachment* a = Current();
  if (a == nullptr) return false;
  Registry* reg = a->reg;
  const uint32_t holder = LockHolder(reg);
  // A holder seen on two looks in a row has held the lock for a long critical section or
  // not at all any more; only then is the process asked about (one system call).
  const bool sameAsLastLook = holder != 0 && holder == mLastLockHolder;
  mLastLockHolder = holder;
  if (!sameAsLastLook) return false;
  if (!TakeOverFromDeadHolder(reg, holder)) return false;
  UnlockRegistry(reg);
  mLastLockHolder = 0;
  return true;
}

void OndrelSHM::HeartbeatLoop(StopSignal& stop) {
#ifdef ONDREL_TEST_SEAMS
  const bool formerWait = FormerWaitAsked();
#endif
  int nextAttachTick = 0;
  for (int tick = 0; !stop.StopRequested(); ++tick) {
    if (tick % kTicksPerBeat == 0 && !HeartbeatOnce()) {
      // Our slot was freed as stale while this host stood still, and another instance has
      // claimed it since: the instance has no slot any more. It drops the attachment and
      // registers below in this same tick like any instance without a slot; the slot it
      // left is not touched, and ids are never reused, so it cannot become ours again.
      Publish(nullptr);
      mFollowedId.store(0);
      nextAttachTick = 0;
    }
    // The other rounds start one tick later: an instance just built takes the lock only
    // once while its host starts feeding it audio.
    if (tick > 0) {
      // Where the instance lives comes first: an instance without a slot asks again once a
      // beat; one with a slot looks every tick whether the name still leads to its object
      // (an open, an fstat and a close of the name), and after a failed move waits a beat
      // before the next try.
      const bool wanted = IsUsable() ? !NameRefersToOurObject() : tick % kTicksPerBeat == 0;
      if (wanted && tick >= nextAttachTick) {
        if (MoveToNamedSegment()) {
          mLastLockHolder = 0;  // that word was another object's
          nextAttachTick = 0;
        } else {
          nextAttachTick = tick + kTicksPerBeat;
        }
      }
      RecoverLockFromDeadHolder();
      if (tick % kTicksPerBeat == 0) CleanDead();
      WatchLink();
    }
#ifdef ONDREL_TEST_SEAMS
    if (formerWait) {
      if (FormerWait(stop, kTick)) return;
      continue;
    }
#endif
    if (stop.WaitFor(kTick)) return;
  }
}

void OndrelSHM::TrackWriters(const Attachment& a, std::chrono::steady_clock::time_point now) {
  if (mWritersOf != &a) {  // another object: nothing seen there yet
    mWriters = {};
    mWritersOf = &a;
  }
  for (int k = 0; k < kRegistrySlots; ++k) {
    const InstanceSlot& slot = a.reg->slots[k];
    WriterTrack& w = mWriters[k];
    if (slot.active != 1 || slot.id != w.id) {
      // A new owner: its count has not been seen to move yet, but it is not judged silent
      // before a whole window has passed either.
      w.id = slot.active == 1 ? slot.id : 0;
      w.count = slot.writeCount;
      w.advanced = {};
      w.since = now;
      continue;
    }
    if (slot.writeCount != w.count) {
      w.count = slot.writeCount;
      w.advanced = now;
    }
  }
}

bool OndrelSHM::WriterAdvancedWithin(int k, uint64_t id, std::chrono::steady_clock::time_point now,
                                     std::chrono::milliseconds window) const {
  if (k < 0 || k >= kRegistrySlots || mWriters[k].id != id) return false;
  const WriterTrack& w = mWriters[k];
  return w.advanced != std::chrono::steady_clock::time_point{} && now - w.advanced <= window;
}

bool OndrelSHM::WriterSilentFor(int k, uint64_t id, std::chrono::steady_clock::time_point now,
                                std::chrono::milliseconds window) const {
  if (k < 0 || k >= kRegistrySlots || mWriters[k].id != id) return false;
  const WriterTrack& w = mWriters[k];
  const auto last = std::max(w.advanced, w.since);
  return now - last >= window;
}

void OndrelSHM::WatchLink() {
  const Attachment* a = Current();
  if (a == nullptr) return;
  char peerName[kNameSize];
  const bool haveName = CopyPeerName(peerName) && peerName[0] != '\0';
  const int64_t now = RegistryNow();
  const auto tickTime = std::chrono::steady_clock::now();
  RegistryLock lock(a->reg, RegistryLock::kSingle);
  if (!lock || !a->OwnsLocked()) return;
  TrackWriters(*a, tickTime);
  const InstanceSlot* slots = a->reg->slots;
  mFollowedId.store(a->Own().followedId);
  const uint64_t followed = mFollowedId.load();
  if (followed != 0) {
    int at = -1;
    for (int k = 0; k < kRegistrySlots; ++k) {
      if (slots[k].active == 1 && slots[k].id == followed) {
        at = k;
        break;
      }
    }
    if (at >= 0 && !StampIsStale(now, slots[at].heartbeat)) {
      // Alive by its stamp, but a peer killed a moment ago looks alive for ten seconds. When
      // it has stopped publishing and an instance of the persisted name is publishing, that
      // one is the peer restarted: follow it now.
      if (!haveName || !WriterSilentFor(at, followed, tickTime, kPeerSilentAfter)) return;
      for (int k = 0; k < kRegistrySlots; ++k) {
        const InstanceSlot& slot = slots[k];
        if (slot.active == 1 && slot.id != a->id && slot.id != followed &&
            NamesEqual(slot.name, peerName) && !StampIsStale(now, slot.heartbeat) &&
            WriterAdvancedWithin(k, slot.id, tickTime, kPeerSilentAfter)) {
          LinkLocked(*a, slot.id);
          return;
        }
      }
      return;
    }
    // Gone, or silent past the dead rule: drop the link so that the next instance of the
    // peer's name is followed instead (the persisted name is kept for that).
    LinkLocked(*a, 0);
  }
  if (haveName) {
    const int k = FindLiveByNameLocked(*a, peerName, now);
    if (k >= 0) LinkLocked(*a, slots[k].id);
  }
}

void OndrelSHM::CleanDead() {
  const Attachment* a = Current();
  if (a == nullptr) return;
  const int64_t now = RegistryNow();
  RegistryLock lock(a->reg, RegistryLock::kLong);
  if (!lock) return;
  int32_t highest = 0;
  for (int k = 0; k < kRegistrySlots; ++k) {
    InstanceSlot& slot = a->reg->slots[k];
    if (slot.active != 1) continue;
    if (slot.id != a->id && StampIsStale(now, slot.heartbeat)) {
      slot.active = 0;  // everything else stays, so a live owner can take it back
    } else {
      highest = k + 1;
    }
  }
  a->reg->slotHighWater = highest;
}

}  // namespace ondrel
