#pragma once
// UTF-8 for the whole code base: decoding and validating, character boundaries, the cut
// of a text to a byte budget, and the conversion to and from UTF-16.
//
// Valid UTF-8 here is what Unicode calls well-formed: shortest forms only, no surrogate
// code points (U+D800..U+DFFF), nothing above U+10FFFF. Text that is not valid never
// stops a conversion: each byte that does not start a valid sequence stands for one
// U+FFFD, as does each UTF-16 surrogate without its partner.
#include <cstddef>
#include <string>
#include <string_view>

namespace iplug {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// The code point that starts at byte `i` of `s`: returns its length in bytes (1 to 4) and
// stores it in *cp, or returns 0 (leaving *cp alone) when the bytes there are not a valid
// sequence (a stray continuation byte, a cut-off sequence, an overlong form, a surrogate
// or a value above U+10FFFF), or when i is at or past the end.
int DecodeUtf8(std::string_view s, size_t i, char32_t* cp);

bool IsValidUtf8(std::string_view s);

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF appends U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// A byte that continues a multi-byte sequence (10xxxxxx) never starts a character.
constexpr bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character before byte offset i (0 at the start), and the end of the
// character that starts at i (s.size() at the end). Continuation bytes are skipped, so a
// step never lands inside a sequence.
size_t PrevUtf8Boundary(std::string_view s, size_t i);
size_t NextUtf8Boundary(std::string_view s, size_t i);

// How many leading bytes of `s` fit into `limit` bytes without splitting a character: the
// largest n <= min(limit, s.size()) at which no continuation byte follows.
size_t Utf8FitLength(std::string_view s, size_t limit);

std::u16string Utf16FromUtf8(std::string_view s);
std::string Utf8FromUtf16(std::u16string_view s);

// Fixed-size UTF-16 fields: writes as many whole characters of `s` as fit into cap - 1
// units (a surrogate pair is never split) and a terminator; returns the units written
// before the terminator. Writes nothing when cap is 0.
size_t Utf16FromUtf8(std::string_view s, char16_t* out, size_t cap);

}  // namespace iplug
