#include "registry/RegistryLock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace ondrel {

namespace {

// The value this process stores in the lock word while it holds the lock. Threads of one
// process share it; the lock is not recursive, so that never matters for mutual exclusion.
// Cached, because the audio thread's attempts must not pay a system call each; a forked
// child gets its own value before it can run any code of ours.
std::atomic<uint32_t> sTag{0};

void RefreshTag() { sTag.store(static_cast<uint32_t>(::getpid()), std::memory_order_relaxed); }

uint32_t OwnTag() {
  static const bool sWatched = [] {
    RefreshTag();
    ::pthread_atfork(nullptr, nullptr, RefreshTag);
    return true;
  }();
  (void)sWatched;
  return sTag.load(std::memory_order_relaxed);
}

}  // namespace

bool TryLockRegistry(Registry* reg) {
  if (reg == nullptr) return false;
  std::atomic_ref<uint32_t> word(reg->lock);
  const uint32_t tag = OwnTag();
  uint32_t expected = 0;
  const bool swapped = word.compare_exchange_strong(expected, tag, std::memory_order_seq_cst);
  // The re-read guards against a word that some other party scribbled over: only a lock
  // that still reads as ours counts as taken.
  return swapped && word.load(std::memory_order_seq_cst) == tag;
}

uint32_t LockHolder(const Registry* reg) {
  if (reg == nullptr) return 0;
  return std::atomic_ref<uint32_t>(const_cast<Registry*>(reg)->lock)
      .load(std::memory_order_seq_cst);
}

bool HolderIsGone(uint32_t holder) {
  // 0 is free, 1 is the mark of builds that do not record their process, and our own
  // process is alive by definition: none of them can be taken over.
  if (holder == 0 || holder == kLegacyLockHeld || holder == OwnTag()) return false;
  if (holder > static_cast<uint32_t>(INT32_MAX)) return false;  // not a process id at all
  return ::kill(static_cast<pid_t>(holder), 0) == -1 && errno == ESRCH;
}

bool TakeOverFromDeadHolder(Registry* reg, uint32_t holder) {
  if (reg == nullptr || !HolderIsGone(holder)) return false;
  std::atomic_ref<uint32_t> word(reg->lock);
  const uint32_t tag = OwnTag();
  // From that exact process id only: if anyone else got the word meanwhile (the lock was
  // given back and taken again), it is theirs.
  uint32_t expected = holder;
  const bool swapped = word.compare_exchange_strong(expected, tag, std::memory_order_seq_cst);
  return swapped && word.load(std::memory_order_seq_cst) == tag;
}

bool LockRegistry(Registry* reg, int retries, int pauseMs) {
  if (TryLockRegistry(reg)) return true;
  if (reg == nullptr) return false;
  for (int attempt = 0; attempt < retries; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    if (TryLockRegistry(reg)) return true;
  }
  // Only a waiter whose budget ran out asks whether the holder still exists: single
  // attempts (the audio thread) never pay for that system call.
  return retries > 0 && TakeOverFromDeadHolder(reg, LockHolder(reg));
}

void UnlockRegistry(Registry* reg) {
  if (reg == nullptr) return;
  std::atomic_ref<uint32_t> word(reg->lock);
  uint32_t expected = OwnTag();
  word.compare_exchange_strong(expected, 0u, std::memory_order_seq_cst);
}

}  // namespace ondrel
