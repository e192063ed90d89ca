#pragma once
// The cross-process registry: a fixed record of bytes laid directly over a shared
// memory segment that every Ondrel instance of a user maps. Offsets, widths and
// byte order here bind every process that shares a registry, so they are checked
// at compile time below and again by a test that reads a mapped segment.

#include <cstddef>
#include <cstdint>

namespace ondrel {

inline constexpr int kRegistrySlots = 16;
inline constexpr uint32_t kRegistryVersion = 2;
inline constexpr uint32_t kRegistryMagic = 0x4F445247;  // 'ODRG'
inline constexpr uint32_t kRingSize = 8192;             // power of two: positions by masking
inline constexpr float kEnvRate = 4000.0f;              // envelope points per second
inline constexpr int kNameSize = 64;

struct InstanceSlot {
  uint64_t id;           // owner's instance id; 0 never valid
  uint64_t followedId;   // peer whose envelope the owner follows; 0 none
  char name[kNameSize];  // NUL-terminated; byte 63 always 0
  uint8_t active;        // 1 in use, 0 free
  uint8_t pad0[3];
  uint32_t reserved;  // zero at claim and at every audio reset; never read
  int32_t role;       // 0 Sender, 1 Receiver, 2 Both
  uint32_t pad1;
  int64_t heartbeat;  // seconds since the epoch of the last sign of life
  float ring[kRingSize];
  uint32_t writeCount;  // values appended since the claim, mod 2^32
  float envRate;
  float envFast;
  float envSlow;
  float envDiff;  // the value receivers follow
  float sensitivity;
  float attackMs;
  float releaseMs;
  float mixDb;
  uint32_t pad2;
  uint64_t paramSeq;
};

struct Registry {
  uint32_t version;
  uint32_t lock;  // 0 free, else held; only touched through registry/RegistryLock.h
  int32_t slotHighWater;
  uint32_t pad0;
  InstanceSlot slots[kRegistrySlots];
  uint32_t magic;
  uint32_t pad1;
};

static_assert(sizeof(InstanceSlot) == 32920);
static_assert(offsetof(InstanceSlot, id) == 0);
static_assert(offsetof(InstanceSlot, followedId) == 8);
static_assert(offsetof(InstanceSlot, name) == 16);
static_assert(offsetof(InstanceSlot, active) == 80);
static_assert(offsetof(InstanceSlot, reserved) == 84);
static_assert(offsetof(InstanceSlot, role) == 88);
static_assert(offsetof(InstanceSlot, heartbeat) == 96);
static_assert(offsetof(InstanceSlot, ring) == 104);
static_assert(offsetof(InstanceSlot, writeCount) == 32872);
static_assert(offsetof(InstanceSlot, envRate) == 32876);
static_assert(offsetof(InstanceSlot, envFast) == 32880);
static_assert(offsetof(InstanceSlot, envSlow) == 32884);
static_assert(offsetof(InstanceSlot, envDiff) == 32888);
static_assert(offsetof(InstanceSlot, sensitivity) == 32892);
static_assert(offsetof(InstanceSlot, attackMs) == 32896);
static_assert(offsetof(InstanceSlot, releaseMs) == 32900);
static_assert(offsetof(InstanceSlot, mixDb) == 32904);
static_assert(offsetof(InstanceSlot, paramSeq) == 32912);
static_assert(sizeof(Registry) == 526744);
static_assert(offsetof(Registry, version) == 0);
static_assert(offsetof(Registry, lock) == 4);
static_assert(offsetof(Registry, slotHighWater) == 8);
static_assert(offsetof(Registry, slots) == 16);
static_assert(offsetof(Registry, magic) == 526736);
static_assert(alignof(Registry) == 8);

inline constexpr size_t kRegistrySize = sizeof(Registry);

// Ring operations; the caller holds the lock.
void RingAppend(InstanceSlot& slot, const float* values, uint32_t count);
// out[0] is the oldest of the newest n values; positions never written read as 0.
void RingReadNewest(const InstanceSlot& slot, float* out, uint32_t n);

// Name helpers shared by every writer and reader: at most 63 bytes, byte 63 = 0.
void CopyName(char (&dst)[kNameSize], const char* src);
bool NamesEqual(const char* a, const char* b);  // byte-wise over at most 64 bytes

}  // namespace ondrel
