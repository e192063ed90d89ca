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
// The word holds the holder's process id while held (0 when free), so that a holder that
// died can be recognised: a waiter whose bounded budget ran out, and the heartbeat thread
// when it sees the same holder on two looks 0.5 s apart, ask the system whether that
// process still exists and, if not, take the word over with a compare-and-swap from that
// exact id. A word of 1 comes from a build that records no process; it is never taken over
// (such a segment recovers as before: stamps go stale and the segment is replaced).
// Limits of the process test: a process id is only meaningful inside one pid namespace; a
// host in another namespace (a sandbox) that shares the segment may show an id that does
// not exist here, and could then lose a lock it really holds. That costs it one critical
// section, and it needs its lock held past a whole budget to happen at all. The reverse,
// a dead holder's id reused by a new process, only keeps the lock stuck as before.
//
// Outside registry/ the lock is taken only through this scoped object (the client's own
// operations take it themselves), so an unlock cannot be forgotten on any path.

#include "registry/Registry.h"

namespace ondrel {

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

// Lock word of builds that store no process id.
inline constexpr uint32_t kLegacyLockHeld = 1;
// The lock word as it is now: 0 free, else the holder's process id (or kLegacyLockHeld).
uint32_t LockHolder(const Registry* reg);
// Whether `holder` names a process that no longer exists (one system call).
bool HolderIsGone(uint32_t holder);
// Takes the lock from `holder` if that process is gone and the word still names it.
[[nodiscard]] bool TakeOverFromDeadHolder(Registry* reg, uint32_t holder);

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

}  // namespace ondrel
