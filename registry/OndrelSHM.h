#pragma once
// One instance's client of the shared registry: opens (or creates, or replaces) the
// segment, claims a slot, keeps it alive, links to a peer and snapshots the registry
// for the editor. Failures are values: every operation returns false or leaves its
// outputs zero when the client is not open or the lock budget is spent.
// The client owns the lock (registry/RegistryLock.h): every operation takes it with its
// own budget. Crash survival lives in the heartbeat thread (HeartbeatLoop): a lock left by
// a dead process is taken back within about a second, dead or future-stamped slots are
// freed without an editor, and a link to a peer that has gone is dropped and re-made by
// the persisted peer name.
// Where the instance lives is one immutable Attachment (mapping, slot, id) published through
// an atomic pointer: every operation loads it once, so the heartbeat thread can register an
// instance that had no slot, or move it to the object the segment name refers to now,
// without any other thread seeing a half-switched client.

#include "registry/Attachment.h"
#include "registry/Registry.h"
#include "registry/RegistryLock.h"
#include "registry/SeqName.h"
#include "registry/StopSignal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace ondrel {

// One row of the editor's peer list.
struct ODInstanceInfo {
  uint64_t id = 0;
  char name[kNameSize] = {};
  int32_t role = 0;
};

// What a claimed slot starts with. The plug-in fills it from its parameter table, so the
// registry carries no parameter defaults of its own.
struct SlotInit {
  const char* name = nullptr;  // at most 63 bytes are kept
  int32_t role = 0;
  float sensitivity = 0.0f;
  float attackMs = 0.0f;
  float releaseMs = 0.0f;
  float mixDb = 0.0f;
};

// The four parameters as one slot publishes them.
struct SlotParams {
  float sensitivity = 0.0f;
  float attackMs = 0.0f;
  float releaseMs = 0.0f;
  float mixDb = 0.0f;
};

class OndrelSHM {
 public:
  struct UISnapshot {
    uint64_t followedId = 0;
    int32_t count = 0;
    ODInstanceInfo peers[kRegistrySlots];
    bool localValid = false;
    bool remoteValid = false;
  };

  OndrelSHM() = default;
  ~OndrelSHM();
  OndrelSHM(const OndrelSHM&) = delete;
  OndrelSHM& operator=(const OndrelSHM&) = delete;

  // Opens the segment and claims the lowest free slot, filled from `init`. Never throws.
  // `init` is kept (and kept up to date by the Publish calls) so that the heartbeat thread
  // can claim a slot later with the instance's current name, role and parameters.
  // Like ReleaseSlot, runs while no other thread uses the client.
  bool Open(const SlotInit& init);
  // Gives the slot back (lock budget 1 + 50) and resets the client to closed.
  void ReleaseSlot();
  // Heartbeat thread: without a slot, tries to register again; when the segment name refers
  // to another object than ours (or to none), moves there: claims a slot with the kept
  // values, re-links by the persisted peer name and gives the old slot back. True when the
  // instance now lives somewhere new.
  bool FollowNamedSegment();
  // Removes the segment's name when no slot shows a live owner (no lock taken).
  static void ForceCleanIfStale(int seconds);

  // Liveness. One beat: refreshes active/role/heartbeat of the own slot if it still carries
  // our id (single attempt; a slot freed as stale but not claimed since comes back this way).
  // False only when the lock was taken and the slot carries another id: it was claimed by
  // another instance, and this one has no slot.
  bool HeartbeatOnce();
  // The heartbeat thread's whole body; returns as soon as `stop` is requested (it waits on
  // the stop object, so a stop costs no more than the round in progress, at most about 2 s
  // while it claims a slot in another object). Every 0.5 s it checks that the segment name
  // still leads to its object (FollowNamedSegment), looks for a lock left behind by a dead
  // process and keeps the peer link honest (WatchLink); every 3 s it beats, frees dead
  // slots (CleanDead) and, while it has no slot, tries to register. A beat that finds the
  // own slot claimed by another instance leaves the instance without a slot, so it registers
  // again in that same beat (kept values, link re-made by the persisted peer name).
  void HeartbeatLoop(StopSignal& stop);
  // Frees foreign slots whose stamp is stale (StampIsStale); recomputes slotHighWater.
  // Long budget.
  void CleanDead();
  // More than 10 s old, or more than 10 s in the future (a clock set back).
  static bool StampIsStale(int64_t now, int64_t heartbeat);
  // Heartbeat thread: when the lock word names the same holder as on the previous call and
  // that process no longer exists, takes the lock over and gives it back. True if it did.
  bool RecoverLockFromDeadHolder();
  // Heartbeat thread, single attempt: adopts the own slot's link; drops it when the followed
  // peer's slot is gone or stale; while unlinked, links to the first live instance carrying
  // the persisted peer name. A followed peer whose ring has not advanced for a second while
  // a live instance of the persisted name is advancing its own is replaced by that one (the
  // peer's host restarted; its old slot looks alive until its stamp is ten seconds old).
  // This is what keeps a link alive with no editor open.
  void WatchLink();

  // The persisted peer name (the name to re-link by), for threads other than the main one.
  // SetPeerName is main-thread only; CopyPeerName gives a consistent copy on any thread, or
  // false while a rewrite is under way (the caller tries again later).
  void SetPeerName(const char* name);
  bool CopyPeerName(char (&out)[kNameSize]) const;

  // Peer link.
  void SetRemoteId(uint64_t id);
  void SetRemoteIdLocked(uint64_t id);  // caller holds the lock
  bool TryRepairByName(const char* name);
  bool ReadRemoteSnapshot(float& fast, float& slow, float& diff) const;
  // The same read, also giving the peer's id and ring writeCount (0 when not read), which
  // advances with every publish: a receiver tells a peer that stopped publishing by it.
  // The read makes one attempt at the lock, so it also says whether it found no peer to
  // read or only found the lock held elsewhere, which tells nothing about the peer.
  enum class PeerRead { kRead, kBusy, kNone };
  PeerRead ReadRemoteSnapshot(float& fast, float& slow, float& diff, uint64_t& peerId,
                              uint32_t& writeCount) const;

  // Editor snapshot, under the lock (1 + 20 attempts 1 ms apart): adopts the own slot's link,
  // repairs it by `repairName` when unlinked, lists the other active slots in slot order and
  // copies the newest localLen / remoteLen envelope values, oldest first. On true it has set
  // followedId and count; it only ever sets the two flags, so the caller clears them first.
  // On false (closed, or lock busy) nothing is touched.
  bool SnapshotForUI(UISnapshot& snap, const char* repairName, float* localBuf, int localLen,
                     float* remoteBuf, int remoteLen);

  // Writes into the own slot. Each takes the lock itself with the budget named, re-checks
  // under it that the slot is still ours (it may have been freed as stale and claimed by
  // another instance), and otherwise changes nothing.
  // Single attempt: the four parameters, then paramSeq + 1.
  void PublishParams(const SlotParams& params);
  // Single attempt: the role (also kept in mRole for the heartbeat).
  void PublishRole(int32_t role);
  // Long budget: the instance name, at most 63 bytes. Main thread.
  void PublishName(const char* name);
  // Single attempt (the audio thread's): appends `count` envelope points to the ring, stores
  // the latest follower levels and stamps the heartbeat. A busy lock drops the points, so the
  // ring shows a gap rather than late values. Other callers may pass a longer budget.
  void AppendEnvelope(const float* points, int count, float fast, float slow, float diff,
                      LockBudget budget = RegistryLock::kSingle);
  // Single attempt: the own slot's `reserved` word back to 0 (audio reset).
  void ClearReserved();
  // Single attempt: the own slot's followedId into mFollowedId, so that a link written by
  // the editor or by a peer pairing back takes effect. A busy lock keeps the cached value.
  void AdoptFollowedId();
  // The followed peer has gone: mFollowedId = 0 at once, and the own slot's followedId = 0
  // under the long budget. A busy lock leaves the slot's link, which the next adoption
  // brings back, to be dropped again by the next call.
  void DropVanishedLink();

  // Raw access for tests and diagnostics: non-null only while open with a slot. Whoever
  // writes through these holds a RegistryLock and re-checks OwnsSlotLocked() under it.
  Registry* GetRegistry() const;
  InstanceSlot* OwnSlot() const;
  bool OwnsSlotLocked() const;  // own slot's id still equals mId (lock held)
  bool IsUsable() const { return Current() != nullptr; }
  // First active slot other than ours named `name` whose stamp is not stale; -1 if none.
  // Lock held.
  int FindLiveByNameLocked(const char* name, int64_t now) const;
  // Whether the segment name refers to the object this instance is mapped to (one open and
  // fstat of the name, read-only, never creating it). False when the name is gone.
  bool NameRefersToOurObject() const;

  // The segment name this build uses (fixed at compile time; test builds may add a
  // per-process suffix so parallel tests never share a segment).
  static const char* SegmentName();

  // A mirror of the current attachment for readers on the main thread (the editor's gate,
  // tests). Written whole-word by whoever switches the attachment; no registry operation
  // reads them, each loads the attachment instead.
  bool mIsOpen = false;
  int32_t mSlot = -1;
  uint64_t mId = 0;
  int32_t mRole = 2;
  std::atomic<uint64_t> mFollowedId{0};

  // Moves an instance makes in its life; more than this and it stays where it is. Every
  // record is kept until destruction, so the bound is also the bound on extra mappings.
  static constexpr int kMaxAttachments = 8;

 private:
  const Attachment* Current() const { return mAttach.load(std::memory_order_acquire); }
  // Maps the named segment (creating or replacing it as Open does) and claims a slot there
  // with the kept values; publishes the new attachment. Under the process's open mutex.
  bool AttachAndClaim();
  // AttachAndClaim, then the slot in the object left behind is given back (long budget).
  bool MoveToNamedSegment();
  void Publish(const Attachment* a);
  void LinkLocked(const Attachment& a, uint64_t id);
  int FindLiveByNameLocked(const Attachment& a, const char* name, int64_t now) const;
  bool CopyOwnInit(SlotInit& init, char (&name)[kNameSize]) const;
  // Across heartbeat ticks: when each slot's writeCount last moved (for WatchLink).
  void TrackWriters(const Attachment& a, std::chrono::steady_clock::time_point now);
  bool WriterAdvancedWithin(int k, uint64_t id, std::chrono::steady_clock::time_point now,
                            std::chrono::milliseconds window) const;
  bool WriterSilentFor(int k, uint64_t id, std::chrono::steady_clock::time_point now,
                       std::chrono::milliseconds window) const;

  std::atomic<const Attachment*> mAttach{nullptr};
  // Every attachment this client made since its last Open, owned until destruction.
  std::array<std::unique_ptr<Attachment>, kMaxAttachments> mAttachments;
  int mAttachCount = 0;

  uint32_t mLastLockHolder = 0;  // heartbeat thread only
  SeqName mPeerName;
  // What a slot claimed later starts with: the latest published name, role (mRole) and
  // parameters.
  SeqName mOwnName;
  std::atomic<float> mSensitivity{0.0f};
  std::atomic<float> mAttackMs{0.0f};
  std::atomic<float> mReleaseMs{0.0f};
  std::atomic<float> mMixDb{0.0f};

  // Heartbeat thread only: per slot, the id and writeCount seen at the last tick and when
  // that count last moved.
  struct WriterTrack {
    uint64_t id = 0;
    uint32_t count = 0;
    std::chrono::steady_clock::time_point advanced{};  // never seen to move: epoch
    std::chrono::steady_clock::time_point since{};     // when this owner was first seen
  };
  std::array<WriterTrack, kRegistrySlots> mWriters{};
  const Attachment* mWritersOf = nullptr;
};

}  // namespace ondrel
