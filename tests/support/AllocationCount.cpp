/*
 * Routes the C allocation functions to glibc's __libc_ entry points, passing through Note first so
 * that a thread's counter rises while that thread is armed. Flag and counter are thread-local, so
 * arm and disarm must run on the thread being measured.
 */
#include "tests/support/AllocationCount.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Per thread (the instances' heartbeat threads run beside the test) and only while armed.
thread_local bool tArmed = false;
thread_local long tAllocations = 0;

// Runs before the allocation is tried, so a failed request or an in-place realloc counts as one
// too.
inline void Note() {
  if (tArmed) ++tAllocations;
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  Note();
  return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
  Note();
  return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
  Note();
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t align, size_t n) {
  Note();
  return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
  Note();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
  Note();
  void* p = __libc_memalign(align, n);
  // Failure is reported by return value, with *out left untouched.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace ondrel_test {

void ArmAllocationCount() {
  tAllocations = 0;
  tArmed = true;
}

long DisarmAllocationCount() {
  // The count itself stays until the next arm zeroes it.
  tArmed = false;
  return tAllocations;
}

}  // namespace ondrel_test
