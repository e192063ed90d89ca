#pragma once
// Values that the host's main thread and the audio thread share without a lock (parameter
// copies, follower coefficients, the role). Each is read and written whole and a block may
// see a mix of old and new values, so relaxed atomic access is all they need. The fields
// themselves stay plain so the records keep their layout and main-thread code may keep
// reading them directly.
#include <atomic>

namespace ondrel {

template <class T>
inline T LoadRelaxed(const T& value) {
  return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

template <class T>
inline void StoreRelaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace ondrel
