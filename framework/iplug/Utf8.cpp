/*
 * Converts between UTF-8 and UTF-16 and finds character boundaries. DecodeUtf8 alone decides what
 * is valid: IsValidUtf8 stops at its first failure, while the conversions from UTF-8 go through
 * DecodeOrReplace, which turns a failure into U+FFFD and moves on one byte. The boundary and fit
 * functions do not decode; they look only for continuation bytes, which makes them cheap but no
 * test of validity.
 */
#include "framework/iplug/Utf8.h"

#include <algorithm>

namespace iplug {

namespace {

constexpr bool IsSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at s[i], or U+FFFD for a byte that starts no valid sequence; *len gets
// the bytes consumed (at least 1, so a scan always moves on).
char32_t DecodeOrReplace(std::string_view s, size_t i, size_t* len) {
  char32_t cp = 0;
  const int n = DecodeUtf8(s, i, &cp);
  *len = n ? static_cast<size_t>(n) : 1;
  return n ? cp : kReplacementChar;
}

// The UTF-16 units of a code point (one, or a surrogate pair above the BMP); returns how many.
size_t EncodeUtf16(char32_t cp, char16_t (&units)[2]) {
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
  // give 0xDE00.
  units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}

}  // namespace

int DecodeUtf8(std::string_view s, size_t i, char32_t* cp) {
  if (i >= s.size()) return 0;
  // char may be signed, so without this cast a byte from 0x80 up could turn into a huge char32_t.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const char32_t c0 = byte(i);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  int len = 0;
  char32_t v = 0, min = 0;
  // The lead byte gives the length and the first payload bits; min is the smallest code point that
  // needs that length. E2 82 AC starts with v = 2, then becomes 0x82 and finally 0x20AC.
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, v = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, v = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Written as a subtraction because i is already known to be below the size, so nothing can wrap.
  if (s.size() - i < static_cast<size_t>(len)) return 0;
  for (int k = 1; k < len; ++k) {
    const unsigned char c = byte(i + static_cast<size_t>(k));
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the two-byte minimum of 0x80, and are refused as overlong.
  if (v < min || v > 0x10FFFF || IsSurrogate(v)) return 0;
  *cp = v;
  return len;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const int len = DecodeUtf8(s, i, &cp);
    if (!len) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the upper bits 3 go into the lead byte, the lower six bits 0x29 into
    // the continuation byte.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t PrevUtf8Boundary(std::string_view s, size_t i) {
  if (i == 0) return 0;
  i = std::min(i, s.size()) - 1;
  while (i > 0 && IsUtf8Continuation(s[i])) --i;
  return i;
}

size_t NextUtf8Boundary(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  // The first step is unconditional, so the result moves forward even when i is itself on a
  // continuation byte.
  ++i;
  while (i < s.size() && IsUtf8Continuation(s[i])) ++i;
  return i;
}

size_t Utf8FitLength(std::string_view s, size_t limit) {
  size_t n = std::min(limit, s.size());
  while (n > 0 && n < s.size() && IsUtf8Continuation(s[n])) --n;
  return n;
}

std::u16string Utf16FromUtf8(std::string_view s) {
  std::u16string out;
  // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const char32_t cp = DecodeOrReplace(s, i, &len);
    i += len;
    char16_t units[2];
    // units is filled while the arguments are evaluated, before append reads it.
    out.append(units, EncodeUtf16(cp, units));
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

size_t Utf16FromUtf8(std::string_view s, char16_t* out, size_t cap) {
  if (!out || cap == 0) return 0;
  size_t o = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const char32_t cp = DecodeOrReplace(s, i, &len);
    char16_t units[2];
    const size_t n = EncodeUtf16(cp, units);
    // One unit is kept for the terminator. With cap 4 and two units written, a pair would need 4
    // of 3 and the loop ends before writing half of it.
    if (o + n > cap - 1) break;
    for (size_t k = 0; k < n; ++k) out[o++] = units[k];
    i += len;
  }
  out[o] = 0;
  return o;
}

}  // namespace iplug
