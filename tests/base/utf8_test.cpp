// UTF-8 both ways: each character's bytes, and every kind of ill-formed sequence refused.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zimvel {
namespace {

TEST(Utf8, EachLengthAtItsBoundsBothWays) {
  struct Case {
    char32_t ch;
    std::string bytes;
  };
  // The values sit on both sides of each change of length (0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000) and of the surrogate gap (0xD7FF and 0xE000). NUL is built by count, since a
  // plain "\0" literal would give an empty string.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2261, "\xE2\x89\xA1"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.ch));
    // The leading "x" shows that encoding appends to what the string holds, and that decoding
    // starts at the offset given, here 1, and not at the front.
    std::string encoded = "x";
    AppendUtf8(c.ch, encoded);
    EXPECT_EQ(encoded, "x" + c.bytes);
    size_t at = 1;
    EXPECT_EQ(NextUtf8(encoded, at), c.ch);
    EXPECT_EQ(at, encoded.size()) << "moved past the whole character";
  }
}

TEST(Utf8, EveryScalarValueComesBackFromItsBytes) {
  std::string text;
  for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
    // Surrogates are no scalar values, so they have no valid bytes to come back from; the table of
    // refused sequences below covers their three-byte forms.
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;
    text.clear();
    AppendUtf8(ch, text);
    size_t at = 0;
    const std::optional<char32_t> back = NextUtf8(text, at);
    // An ASSERT, so the first value that fails ends the loop instead of reporting up to a million
    // more.
    ASSERT_TRUE(back && *back == ch && at == text.size()) << static_cast<unsigned>(ch);
  }
}

TEST(Utf8, IllFormedSequencesAreRefusedPastTheirLeadByteOnly) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  // Most entries would decode to a number if only the bit pattern were checked: C0 AF gives 0x2F,
  // which fits in one byte, and ED A0 80 gives 0xD800.
  const Case cases[] = {
      {"a continuation byte alone", "\x80"},
      {"the last continuation byte alone", "\xBF"},
      {"an overlong '/' in two bytes", "\xC0\xAF"},
      {"an overlong NUL", "\xC0\x80"},
      {"the longest overlong two-byte form", "\xC1\xBF"},
      {"an overlong U+07FF in three bytes", "\xE0\x9F\xBF"},
      {"an overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF"},
      {"the first high surrogate", "\xED\xA0\x80"},
      {"the last low surrogate", "\xED\xBF\xBF"},
      {"a surrogate pair written as two characters", "\xED\xA0\xBD\xED\xB8\x80"},
      {"U+110000", "\xF4\x90\x80\x80"},
      {"the largest four-byte form", "\xF7\xBF\xBF\xBF"},
      {"a five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"a six-byte lead", "\xFC\x84\x80\x80\x80\x80"},
      {"0xFE", "\xFE"},
      {"0xFF", "\xFF"},
      {"two bytes cut short", "\xC3"},
      {"three bytes cut short after one", "\xE2\x89"},
      {"four bytes cut short after two", "\xF0\x9F\x98"},
      {"a lead byte followed by ASCII", "\xC3(\xA9"},
      {"a lead byte followed by a lead byte", "\xE2\xE2\x89\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    size_t at = 0;
    EXPECT_EQ(NextUtf8(c.bytes, at), std::nullopt);
    EXPECT_EQ(at, 1u) << "the next byte may start a character of its own";
  }
  // After a refused lead byte the reading goes on with the byte after it.
  const std::string text = "\xE2\xE2\x89\xA1";
  size_t at = 0;
  EXPECT_EQ(NextUtf8(text, at), std::nullopt);
  // Reads on from offset 1, where the refusal left it: E2 89 A1 gives 0x2000 + 0x240 + 0x21 =
  // 0x2261.
  EXPECT_EQ(NextUtf8(text, at), U'\u2261');
}

}  // namespace
}  // namespace zimvel
