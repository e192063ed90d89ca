#include "registry/Clock.h"

#include <atomic>
#include <ctime>

namespace ondrel {

#ifdef ONDREL_TEST_SEAMS
namespace {
// Read from the heartbeat and audio threads while a test thread moves the clock.
std::atomic<int64_t> sClockOffset{0};
std::atomic<int64_t> sFrozenNow{0};
}  // namespace

void SetRegistryClockOffsetForTesting(int64_t seconds) { sClockOffset.store(seconds); }
void FreezeRegistryClockForTesting(int64_t seconds) { sFrozenNow.store(seconds); }

int64_t RegistryNow() {
  const int64_t frozen = sFrozenNow.load(std::memory_order_relaxed);
  if (frozen != 0) return frozen;
  return static_cast<int64_t>(time(nullptr)) + sClockOffset.load(std::memory_order_relaxed);
}
#else
int64_t RegistryNow() { return static_cast<int64_t>(time(nullptr)); }
#endif

}  // namespace ondrel
