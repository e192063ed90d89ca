#include "registry/RegistryLock.h"

#include <atomic>
#include <chrono>
#include <thread>

bool TryLockRegistry(Registry* reg) {
  if (reg == nullptr) return false;
  std::atomic_ref<uint32_t> word(reg->lock);
  uint32_t expected = 0;
  const bool swapped = word.compare_exchange_strong(expected, 1u, std::memory_order_seq_cst);
  // The re-read guards against a word that some other party scribbled over: only a lock
  // that still reads as held counts as taken.
  return swapped && word.load(std::memory_order_seq_cst) == 1u;
}

bool LockRegistry(Registry* reg, int retries, int pauseMs) {
  if (TryLockRegistry(reg)) return true;
  if (reg == nullptr) return false;
  for (int attempt = 0; attempt < retries; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    if (TryLockRegistry(reg)) return true;
  }
  return false;
}

void UnlockRegistry(Registry* reg) {
  if (reg == nullptr) return;
  std::atomic_ref<uint32_t> word(reg->lock);
  uint32_t expected = 1;
  word.compare_exchange_strong(expected, 0u, std::memory_order_seq_cst);
}
