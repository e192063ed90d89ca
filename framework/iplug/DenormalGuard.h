#pragma once
// Flush-to-zero and denormals-are-zero for the length of one audio callback: decaying
// filters and followers would otherwise crawl through denormal arithmetic. The host's
// own setting is restored afterwards. Every format adapter opens one per audio call.
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace iplug {

class DenormalGuard {
 public:
#if defined(__x86_64__) || defined(__i386__)
  DenormalGuard() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040u); }
  ~DenormalGuard() { _mm_setcsr(mSaved); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned mSaved;
#endif
};

}  // namespace iplug
