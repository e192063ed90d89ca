#include "registry/SegmentFile.h"

#include <boost/interprocess/shared_memory_object.hpp>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace bip = boost::interprocess;

namespace ondrel_registry {

namespace {
constexpr int kSmallChecks = 20;  // 20 x 10 ms
constexpr int kSmallPauseMs = 10;
}  // namespace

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

void PublishMagic(Registry* reg) { __atomic_store_n(&reg->magic, kRegistryMagic, __ATOMIC_RELEASE); }

}  // namespace ondrel_registry
