// The UTF-8 codec on its own: what counts as a character, where a cut may fall, and the
// UTF-16 forms the binary interfaces carry.
#include <gtest/gtest.h>

#include "framework/iplug/Utf8.h"
#include "framework/vst3/Utf16.h"

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Each row goes through the decoder, back through the encoder and through the validator. A length
// of 0 means the bytes are refused at the first position, so the bad rows need no expected code
// point.
TEST(Utf8, DecodesOnlyWellFormedSequences) {
  struct Case {
    const char* what;
    std::string bytes;
    int len;  // 0: invalid at byte 0
    char32_t cp = 0;
  };
  const Case cases[] = {
      {"ASCII", "A", 1, U'A'},
      {"NUL is a character", "\0"s, 1, 0},
      {"smallest two-byte", "\xC2\x80", 2, 0x80},
      {"two-byte", "\xC3\xA9", 2, 0xE9},
      {"smallest three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"three-byte", "\xE2\x9C\x93", 3, 0x2713},
      {"last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first after the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"smallest four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"astral", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"largest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"stray continuation byte", "\x80", 0},
      {"lead byte at the end", "\xC3", 0},
      {"three-byte sequence cut off", "\xE2\x9C", 0},
      {"lead byte before an ASCII byte",
       "\xC3"
       "A",
       0},
      {"overlong NUL", "\xC0\x80", 0},
      {"overlong two-byte", "\xC1\xBF", 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
      {"high surrogate", "\xED\xA0\x80", 0},
      {"low surrogate", "\xED\xBF\xBF", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0},
      {"byte FF", "\xFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 0xABCDEF lies above U+10FFFF, so no successful decode can produce it and any write to the
    // output shows.
    char32_t cp = 0xABCDEF;
    EXPECT_EQ(iplug::DecodeUtf8(c.bytes, 0, &cp), c.len);
    if (c.len) {
      EXPECT_EQ(cp, c.cp);
      std::string again;
      iplug::AppendUtf8(again, cp);
      EXPECT_EQ(again, c.bytes) << "encoding gives back the same bytes";
    } else {
      EXPECT_EQ(cp, 0xABCDEFu) << "an invalid sequence leaves the output alone";
    }
    EXPECT_EQ(iplug::IsValidUtf8(c.bytes), c.len != 0);
    // The padding puts the sequence in the middle of valid text. A cut-off lead such as C3 is then
    // followed by a space, which must not complete it.
    EXPECT_EQ(iplug::IsValidUtf8("ok " + c.bytes + " ok"), c.len != 0);
  }
  char32_t cp = 0;
  // The end of the text gives 0 just as an invalid sequence does, so a caller has to tell the two
  // apart by position.
  EXPECT_EQ(iplug::DecodeUtf8("ab", 2, &cp), 0) << "nothing to decode past the end";
}

// Encoding cannot fail: both ends of the surrogate range, the first value past U+10FFFF and the
// largest 32-bit value all come out as the three bytes of U+FFFD.
TEST(Utf8, CodePointsWithoutUtf8FormEncodeAsReplacement) {
  for (char32_t cp :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    iplug::AppendUtf8(out, cp);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Utf8, StepsAndCutsFallOnCharacterBoundaries) {
  // a (1 byte) | U+1F600 (4) | e-acute (2) | b (1): boundaries at 0, 1, 5, 7, 8.
  const std::string s =
      "a\xF0\x9F\x98\x80\xC3\xA9"
      "b";
  struct Step {
    size_t from, next, prev;
  };
  // Both functions move strictly away from the starting offset and stop at 0 and at the length.
  // Offset 2 lies inside the four-byte character at 1..4, so it steps to 5 or back to 1; offset 20
  // is past the end and behaves like 8.
  const Step steps[] = {
      {0, 1, 0}, {1, 5, 0}, {2, 5, 1}, {4, 5, 1},  {5, 7, 1},
      {6, 7, 5}, {7, 8, 5}, {8, 8, 7}, {20, 8, 7},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.from);
    EXPECT_EQ(iplug::NextUtf8Boundary(s, st.from), st.next);
    EXPECT_EQ(iplug::PrevUtf8Boundary(s, st.from), st.prev);
  }

  // The result is the longest prefix of at most limit bytes that ends on a boundary. With limit 4
  // only the "a" fits, because the next character needs bytes 1 to 4 and so a limit of 5.
  struct Cut {
    std::string text;
    size_t limit, fits;
  };
  const Cut cuts[] = {
      {s, 0, 0},
      {s, 1, 1},
      {s, 2, 1},
      {s, 4, 1},
      {s, 5, 5},
      {s, 6, 5},
      {s, 7, 7},
      {s, 8, 8},
      {s, 100, 8},
      {"", 5, 0},
      {std::string(62, 'x') + "\xC3\xA9", 63, 62},  // the e-acute would straddle byte 63
      {"\xF0\x9F\x98\x80", 3, 0},
      {"\x80\x80"
       "a",
       1, 0},  // invalid text: never stops inside a run of continuation bytes
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.limit));
    EXPECT_EQ(iplug::Utf8FitLength(c.text, c.limit), c.fits);
  }
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // These rows must survive both directions unchanged. For U+1F600, subtracting 0x10000 leaves
  // 0xF600; its upper ten bits give D83D and its lower ten give DE00.
  const Case valid[] = {
      {"empty", "", u""},
      {"ASCII", "Gain", u"Gain"},
      {"two- and three-byte", "Caf\xC3\xA9 \xE2\x9C\x93", u"Caf\u00E9 \u2713"},
      {"astral characters take a surrogate pair",
       "\xF0\x9F\x98\x80"
       "x\xF4\x8F\xBF\xBF",
       u"\xD83D\xDE00x\xDBFF\xDFFF"},
      {"the last BMP characters", "\xEF\xBF\xBF\xEF\xBF\xBD", u"\xFFFF\xFFFD"},
  };
  for (const Case& c : valid) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(iplug::Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(iplug::Utf8FromUtf16(c.utf16), c.utf8);
  }

  // Text that has no faithful form in the other encoding comes out with U+FFFD in place.
  const Case fromUtf8[] = {
      {"each invalid byte is one replacement",
       "a\xC0\x80"
       "b",
       u"a\xFFFD\xFFFD"
       "b"},
      {"a surrogate encoded in UTF-8", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"cut-off sequence at the end", "ok\xF0\x9F", u"ok\xFFFD\xFFFD"},
  };
  // Checked one way only, since U+FFFD no longer tells which bytes it replaced. ED A0 80 gives
  // three replacements: ED is refused, then A0 and 80 are each stray on their own.
  for (const Case& c : fromUtf8) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(iplug::Utf16FromUtf8(c.utf8), c.utf16);
  }
  const Case fromUtf16[] = {
      {"lone high surrogate before a letter",
       "\xEF\xBF\xBD"
       "A",
       u"\xD800"
       "A"},
      {"lone low surrogate", "A\xEF\xBF\xBD", u"A\xDC00"},
      {"pair in the wrong order", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
      {"high surrogate at the end", "x\xEF\xBF\xBD", u"x\xD83D"},
  };
  // Each unpaired unit becomes one replacement of three bytes, and the unit after it is still read
  // on its own, so the "A" behind D800 survives.
  for (const Case& c : fromUtf16) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(iplug::Utf8FromUtf16(c.utf16), c.utf8);
  }
}

// The capacity counts UTF-16 units and includes the terminator, while the returned length leaves
// it out. An "a" plus a surrogate pair is three units, so it needs a capacity of 4.
TEST(Utf8, FixedUtf16FieldsHoldWholeCharactersAndATerminator) {
  struct Case {
    const char* what;
    std::string utf8;
    size_t cap;
    std::u16string written;
  };
  const Case cases[] = {
      {"fits", "ab", 3, u"ab"},
      {"cut to cap - 1 units", "abcdef", 4, u"abc"},
      {"a surrogate pair that would not fit is left out", "a\xF0\x9F\x98\x80", 3, u"a"},
      {"a surrogate pair that just fits", "a\xF0\x9F\x98\x80", 4, u"a\xD83D\xDE00"},
      {"only the terminator", "abc", 1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fill character makes stray writes visible: out[cap] is the first unit the converter does
    // not own, and the spare units keep that check inside the vector.
    std::vector<char16_t> out(c.cap + 2, u'#');
    EXPECT_EQ(iplug::Utf16FromUtf8(c.utf8, out.data(), c.cap), c.written.size());
    EXPECT_EQ(std::u16string(out.data(), c.written.size()), c.written);
    EXPECT_EQ(out[c.written.size()], u'\0');
    EXPECT_EQ(out[c.cap], u'#') << "nothing written past the field";
  }
  char16_t untouched = u'#';
  // With no capacity there is no room even for the terminator, so the buffer must stay as it was.
  EXPECT_EQ(iplug::Utf16FromUtf8("abc", &untouched, 0), 0u);
  EXPECT_EQ(untouched, u'#');
}

// The interface's String128 helpers: what the adapter writes into parameter titles and
// units and what the test host reads back.
TEST(Utf8, String128FieldsRoundTrip) {
  Steinberg::Vst::String128 field;
  const std::string name = "Mix \xE2\x9C\x93 \xF0\x9F\x8E\xB5";
  Steinberg::Utf8ToUtf16(name.c_str(), field, 128);
  EXPECT_EQ(Steinberg::Utf16ToUtf8(field, 128), name);
  // A null source writes an empty string, so the name stored just before does not linger in the
  // field.
  Steinberg::Utf8ToUtf16(nullptr, field, 128);
  EXPECT_EQ(field[0], u'\0');

  // A long name fills the field but never ends in half a pair.
  std::string longName(126, 'x');
  // 126 letters and a pair make 128 units, but only 127 fit beside the terminator. The pair is
  // dropped whole, which leaves the 126 letters.
  longName += "\xF0\x9F\x8E\xB5";
  Steinberg::Utf8ToUtf16(longName.c_str(), field, 128);
  EXPECT_EQ(Steinberg::Utf16ToUtf8(field, 128), std::string(126, 'x'));
  // Reading stops at maxLen when no terminator comes first.
  const char16_t noEnd[3] = {u'a', u'b', u'c'};
  // The limit of 2 keeps the read off the third unit, as the array holds no terminator.
  EXPECT_EQ(Steinberg::Utf16ToUtf8(noEnd, 2), "ab");
  EXPECT_EQ(Steinberg::Utf16ToUtf8(nullptr, 5), "");
}

}  // namespace
