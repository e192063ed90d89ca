#pragma once
// A 64-byte name that one thread rewrites and other threads copy without a lock: a
// sequence counter, odd while a rewrite is under way, tells a reader that its copy may be
// torn (it then tries again later). Used for the persisted peer name and for the instance's
// own name, which the heartbeat thread re-publishes when it claims a slot.
#include "registry/Registry.h"

#include <atomic>
#include <cstdint>

namespace ondrel {

class SeqName {
 public:
  // One writer thread at a time (the host's main thread).
  void Set(const char* name) {
    char next[kNameSize];
    CopyName(next, name);
    const uint32_t seq = mSeq.load(std::memory_order_relaxed);
    mSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < kNameSize; ++i)
      std::atomic_ref<char>(mName[i]).store(next[i], std::memory_order_relaxed);
    mSeq.store(seq + 2, std::memory_order_release);
  }

  // A consistent copy, or false while a rewrite is under way.
  bool Copy(char (&out)[kNameSize]) const {
    const uint32_t before = mSeq.load(std::memory_order_acquire);
    if (before & 1u) return false;
    for (int i = 0; i < kNameSize; ++i) {
      out[i] = std::atomic_ref<char>(const_cast<char&>(mName[i])).load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (mSeq.load(std::memory_order_relaxed) != before) return false;
    out[kNameSize - 1] = '\0';
    return true;
  }

 private:
  std::atomic<uint32_t> mSeq{0};
  char mName[kNameSize] = {};
};

}  // namespace ondrel
