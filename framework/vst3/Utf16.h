#pragma once
// UTF-8 <-> UTF-16 for the fixed-size text fields of the binary interfaces (class and
// parameter names, units, display strings). Only the Basic Multilingual Plane occurs
// there, so one UTF-16 unit stands for one character. Header-only: the adapter and the
// test host both use it.
#include "framework/vst3/Types.h"

#include <cstddef>
#include <string>

namespace Steinberg {

// Writes at most cap - 1 units of `in` and a terminator into `out` (cap > 0).
inline void Utf8ToUtf16(const char* in, char16* out, size_t cap) {
  size_t o = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(in ? in : "");
  for (size_t i = 0; s[i] && o + 1 < cap;) {
    uint32 c = s[i];
    if (c >= 0xE0 && s[i + 1] && s[i + 2]) {
      c = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      i += 3;
    } else if (c >= 0xC0 && s[i + 1]) {
      c = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    out[o++] = static_cast<char16>(c);
  }
  out[o] = 0;
}

// Reads up to the terminator or maxLen units, whichever comes first.
inline std::string Utf16ToUtf8(const char16* in, size_t maxLen) {
  std::string out;
  if (!in) return out;
  for (size_t i = 0; i < maxLen && in[i]; ++i) {
    const uint32 c = in[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace Steinberg
