#pragma once
// The registry lock: a 32-bit spin word in the segment's header, guarding every slot and
// header field for all threads of all processes. Nobody waits for it without a bound; each
// caller has a budget and skips its work when the budget is spent.
//
// Budgets:
//   kSingle   one attempt, never sleeps: the audio thread, the heartbeat, role/parameter
//             writes, the audio reset.
//   kSnapshot 1 + 20 attempts 1 ms apart: the editor's per-tick snapshot.
//   kLong     1 + 50 attempts 10 ms apart: names, links, slot claim and release, cleanup.
//
// Outside registry/ the lock is taken only through this scoped object (the client's own
// operations take it themselves), so an unlock cannot be forgotten on any path.

#include "registry/Registry.h"

struct LockBudget {
  int retries;  // attempts after the first
  int pauseMs;  // sleep between two attempts
};

// One compare-and-swap attempt (0 -> held), confirmed by a re-read.
[[nodiscard]] bool TryLockRegistry(Registry* reg);
// TryLockRegistry, then up to `retries` more attempts with `pauseMs` sleeps between.
[[nodiscard]] bool LockRegistry(Registry* reg, int retries, int pauseMs);
// Gives back a lock this caller took. Exactly once per successful lock.
void UnlockRegistry(Registry* reg);

class [[nodiscard]] RegistryLock {
 public:
  static constexpr LockBudget kSingle{0, 0};
  static constexpr LockBudget kSnapshot{20, 1};
  static constexpr LockBudget kLong{50, 10};

  [[nodiscard]] RegistryLock(Registry* reg, LockBudget budget)
      : mReg(LockRegistry(reg, budget.retries, budget.pauseMs) ? reg : nullptr) {}
  ~RegistryLock() {
    if (mReg != nullptr) UnlockRegistry(mReg);
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  [[nodiscard]] bool Held() const { return mReg != nullptr; }
  [[nodiscard]] explicit operator bool() const { return Held(); }

 private:
  Registry* mReg;
};
