/*
 * Inspects a shared-memory object through its descriptor and reads or publishes the header words
 * mapped from it. StatObject feeds the rest: WaitWhileSmall refreshes the caller's ObjectStat, and
 * RemoveIfSame compares a saved one with whatever the name opens now.
 */
#include "registry/SegmentFile.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace ondrel::registry_detail {

namespace {
constexpr int kSmallChecks = 20;  // 20 x 10 ms
constexpr int kSmallPauseMs = 10;
}  // namespace

std::string FitObjectName(const std::string& name, size_t limit) {
  constexpr size_t kHashChars = 9;  // '_' and eight hex digits
  if (name.size() <= limit) return name;
  // No room for a name character plus the hash; this also keeps the subtraction below from
  // wrapping.
  if (limit <= kHashChars) return name.substr(0, limit);
  // FNV-1a: small, fixed, and the same on every platform and compiler.
  uint32_t h = 2166136261u;
  for (const char c : name) {
    // Without the cast, bytes above 127 would sign-extend where char is signed and hash
    // differently.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  char tail[kHashChars + 1];
  std::snprintf(tail, sizeof tail, "_%08x", static_cast<unsigned>(h));
  return name.substr(0, limit - kHashChars) + tail;
}

bool IsRegistrySize(uint64_t size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const uint64_t p = page > 0 ? static_cast<uint64_t>(page) : 1;
  // With 4096-byte pages, 526744 rounds up to 528384; if the page size is unknown, p is 1 and only
  // the exact size passes.
  const uint64_t rounded = (kRegistrySize + p - 1) / p * p;
  return size >= kRegistrySize && size <= rounded;
}

bool StatObject(const bip::shared_memory_object& obj, ObjectStat& st) {
  const int fd = obj.get_mapping_handle().handle;
  if (fd < 0) return false;
  struct stat info {};
  int rc = 0;
  do {
    rc = ::fstat(fd, &info);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || info.st_size < 0) return false;
  st.size = static_cast<uint64_t>(info.st_size);
  st.uid = info.st_uid;
  st.dev = info.st_dev;
  st.ino = info.st_ino;
  return true;
}

bool WaitWhileSmall(const bip::shared_memory_object& obj, ObjectStat& st) {
  // Running out of checks still returns true, so the caller must test st.size again; an st already
  // at full size costs no sleep.
  for (int i = 0; i < kSmallChecks && st.size < kRegistrySize; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSmallPauseMs));
    if (!StatObject(obj, st)) return false;
  }
  return true;
}

void RemoveIfSame(const char* name, const ObjectStat& seen) {
  try {
    bip::shared_memory_object current(bip::open_only, name, bip::read_only);
    ObjectStat now;
    if (!StatObject(current, now)) return;
    if (now.dev != seen.dev || now.ino != seen.ino) return;
  } catch (...) {
    return;  // already gone, or no longer ours to examine
  }
  bip::shared_memory_object::remove(name);
}

uint32_t LoadMagic(const Registry* reg) { return __atomic_load_n(&reg->magic, __ATOMIC_ACQUIRE); }

uint32_t LoadVersion(const Registry* reg) {
  return __atomic_load_n(&reg->version, __ATOMIC_ACQUIRE);
}

void PublishMagic(Registry* reg) {
  // Must follow all other initialisation: the release store pairs with LoadMagic's acquire, so
  // whoever sees the magic also sees the version and slots.
  __atomic_store_n(&reg->magic, kRegistryMagic, __ATOMIC_RELEASE);
}

}  // namespace ondrel::registry_detail
