#pragma once
// The registry's notion of "now": whole seconds since the epoch, as time() gives them.
// Test builds can shift it so that ageing (10 s / 11 s stamps) is tested without sleeping.
#include <cstdint>

namespace ondrel {

int64_t RegistryNow();

#ifdef ONDREL_TEST_SEAMS
// Seconds added to time() by RegistryNow(); affects this process only.
void SetRegistryClockOffsetForTesting(int64_t seconds);
// Pins RegistryNow() to `seconds` (offset then ignored) so that an age computed on both
// sides of a second boundary cannot flip a 10 s / 11 s decision; 0 lets the clock run again.
void FreezeRegistryClockForTesting(int64_t seconds);
#endif

}  // namespace ondrel
