#pragma once
// Raw access to the registry object for tests: creating malformed objects, reading bytes at
// fixed offsets, and telling one object from another by its inode.

#include "registry/Clock.h"
#include "registry/OndrelSHM.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// What the plug-in passes to Open for a fresh instance, as far as these tests care.
inline ondrel::SlotInit TestSlot(int32_t role = 2) {
  ondrel::SlotInit init;
  init.name = "Ondrel";
  init.role = role;
  init.sensitivity = 0.5f;
  init.attackMs = 5.0f;
  init.releaseMs = 80.0f;
  init.mixDb = 0.0f;
  return init;
}

inline std::string ShmName() { return std::string("/") + ondrel::OndrelSHM::SegmentName(); }

inline void RemoveSegment() { ::shm_unlink(ShmName().c_str()); }

inline bool SegmentExists() {
  const int fd = ::shm_open(ShmName().c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// fstat of whatever the name refers to now; st_ino 0 when it does not exist.
inline struct stat StatSegment() {
  struct stat st {};
  const int fd = ::shm_open(ShmName().c_str(), O_RDONLY, 0);
  if (fd < 0) return st;
  ::fstat(fd, &st);
  ::close(fd);
  return st;
}

// A mapping of the object the name refers to now. Keeps its descriptor open, so the inode
// of a replaced object cannot be recycled while the test still compares against it.
class RawSegment {
 public:
  RawSegment() = default;
  ~RawSegment() { Reset(); }
  RawSegment(const RawSegment&) = delete;
  RawSegment& operator=(const RawSegment&) = delete;

  // Creates the object exclusively with `size` bytes (mode 0600) and maps it.
  bool Create(size_t size) {
    Reset();
    mFd = ::shm_open(ShmName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (mFd < 0) return false;
    if (::ftruncate(mFd, static_cast<off_t>(size)) != 0) return false;
    return MapFd(size);
  }

  bool Attach() {
    Reset();
    mFd = ::shm_open(ShmName().c_str(), O_RDWR, 0);
    if (mFd < 0) return false;
    struct stat st {};
    if (::fstat(mFd, &st) != 0) return false;
    return MapFd(static_cast<size_t>(st.st_size));
  }

  void Reset() {
    if (mBase != nullptr) ::munmap(mBase, mSize);
    if (mFd >= 0) ::close(mFd);
    mBase = nullptr;
    mSize = 0;
    mFd = -1;
  }

  uint8_t* Bytes() const { return static_cast<uint8_t*>(mBase); }
  ondrel::Registry* Reg() const { return static_cast<ondrel::Registry*>(mBase); }
  size_t Size() const { return mSize; }
  struct stat Stat() const {
    struct stat st {};
    if (mFd >= 0) ::fstat(mFd, &st);
    return st;
  }

  template <class T>
  T At(size_t offset) const {
    T v{};
    std::memcpy(&v, Bytes() + offset, sizeof v);
    return v;
  }
  template <class T>
  void Put(size_t offset, T v) {
    std::memcpy(Bytes() + offset, &v, sizeof v);
  }
  std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(Bytes(), Bytes() + mSize); }

 private:
  bool MapFd(size_t size) {
    if (size == 0) {
      mSize = 0;
      return true;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
    if (p == MAP_FAILED) return false;
    mBase = p;
    mSize = size;
    return true;
  }

  int mFd = -1;
  void* mBase = nullptr;
  size_t mSize = 0;
};

constexpr size_t SlotOffset(int k) { return 16 + 32920 * static_cast<size_t>(k); }

// Every test starts from no object and leaves none behind, with a clock that runs.
class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveSegment();
    ondrel::FreezeRegistryClockForTesting(0);
    ondrel::SetRegistryClockOffsetForTesting(0);
  }
  void TearDown() override {
    ondrel::FreezeRegistryClockForTesting(0);
    ondrel::SetRegistryClockOffsetForTesting(0);
    RemoveSegment();
  }
};

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs f under the registry lock of `shm` (generous budget; tests only).
template <class F>
bool WithLock(const ondrel::OndrelSHM& shm, F&& f) {
  ondrel::Registry* reg = shm.GetRegistry();
  ondrel::RegistryLock lock(reg, ondrel::LockBudget{500, 2});
  if (!lock) return false;
  f(*reg);
  return true;
}
