#pragma once
// A growable byte string used for state: Put appends, Get reads at a position and
// returns the position after the value, or -1 when the value does not fit.
#include <cstdint>
#include <cstring>
#include <vector>

namespace iplug {

class IByteChunk {
 public:
  int PutBytes(const void* data, int size) {
    if (size <= 0) return Size();
    const auto* p = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + size);
    return Size();
  }
  template <typename T>
  int Put(const T* value) {
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }

  int GetBytes(void* out, int size, int startPos) const {
    if (startPos < 0 || size < 0 || startPos > Size() || Size() - startPos < size) return -1;
    if (size > 0) std::memcpy(out, mBytes.data() + startPos, static_cast<size_t>(size));
    return startPos + size;
  }
  template <typename T>
  int Get(T* value, int startPos) const {
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetData() const { return mBytes.data(); }
  uint8_t* GetData() { return mBytes.data(); }
  void Clear() { mBytes.clear(); }
  void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }

 private:
  std::vector<uint8_t> mBytes;
};

}  // namespace iplug
