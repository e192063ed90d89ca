#include "registry/Registry.h"

#include <cstring>

namespace ondrel {

void RingAppend(InstanceSlot& slot, const float* values, uint32_t count) {
  if (values == nullptr || count == 0) return;
  constexpr uint32_t mask = kRingSize - 1;
  const uint32_t start = slot.writeCount;
  for (uint32_t j = 0; j < count; ++j) slot.ring[(start + j) & mask] = values[j];
  slot.writeCount = start + count;  // wraps mod 2^32 without disturbing positions
}

void RingReadNewest(const InstanceSlot& slot, float* out, uint32_t n) {
  if (out == nullptr || n == 0) return;
  constexpr uint32_t mask = kRingSize - 1;
  // The ring only remembers kRingSize values; a longer request gets zeros for the part
  // older than that instead of values from the wrong lap.
  uint32_t first = 0;
  if (n > kRingSize) {
    first = n - kRingSize;
    std::memset(out, 0, sizeof(float) * first);
  }
  const uint32_t base = slot.writeCount - n;
  for (uint32_t i = first; i < n; ++i) out[i] = slot.ring[(base + i) & mask];
}

void CopyName(char (&dst)[kNameSize], const char* src) {
  size_t len = 0;
  if (src != nullptr) {
    while (len < kNameSize - 1 && src[len] != '\0') ++len;
    std::memcpy(dst, src, len);
  }
  std::memset(dst + len, 0, kNameSize - len);
}

bool NamesEqual(const char* a, const char* b) {
  static const char kEmpty[1] = {'\0'};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  // Byte 63 is the terminator of every stored name, whatever the segment holds there.
  for (int i = 0; i < kNameSize - 1; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

}  // namespace ondrel
