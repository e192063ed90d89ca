#pragma once
// The fixed-size UTF-16 fields of the binary interfaces (class and parameter names, units,
// display strings), filled from and read into UTF-8 through the one codec. A character
// that does not fit whole is left out rather than split.
#include "framework/iplug/Utf8.h"
#include "framework/vst3/Types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Steinberg {

// Writes as many whole characters of `in` as fit into cap - 1 units, and a terminator
// (cap > 0). Null reads as empty.
inline void Utf8ToUtf16(const char* in, char16* out, size_t cap) {
  iplug::Utf16FromUtf8(in ? std::string_view(in) : std::string_view(), out, cap);
}

// Reads up to the terminator or maxLen units, whichever comes first.
inline std::string Utf16ToUtf8(const char16* in, size_t maxLen) {
  if (!in) return {};
  size_t n = 0;
  while (n < maxLen && in[n]) ++n;
  return iplug::Utf8FromUtf16(std::u16string_view(in, n));
}

}  // namespace Steinberg
