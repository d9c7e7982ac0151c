/*
 * Pins the conversions between code page 437 bytes, Unicode and plain ASCII. Short tables fix
 * chosen values, while loops over the byte values check rules that a table would cover only in
 * part. The reverse lookup is tested against the forward one, and the ASCII fallback against the
 * glyph each byte draws, so a change to one mapping can fail a test of another.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace zimvel {
namespace {

TEST(Cp437Glyphs, ShowsThePcGlyphs) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0, U' '},        {1, U'☺'},   {2, U'☻'},   {7, U'•'},   {13, U'♪'},  {27, U'←'},
      {31, U'▼'},       {32, U' '},  {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'},
      {130, U'é'},      {155, U'¢'}, {158, U'₧'}, {168, U'¿'}, {176, U'░'}, {179, U'│'},
      {196, U'─'},      {201, U'╔'}, {205, U'═'}, {219, U'█'}, {223, U'▀'}, {224, U'α'},
      {225, U'ß'},      {236, U'∞'}, {240, U'≡'}, {249, U'∙'}, {250, U'·'}, {254, U'■'},
      {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    // The braces widen the byte to int, since a uint8_t would be streamed as a character.
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

TEST(Cp437Glyphs, EveryByteButZeroComesBackFromItsGlyph) {
  // Catches two bytes sharing a glyph, which would leave the way back ambiguous.
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats a glyph";
    EXPECT_EQ(UnicodeToCp437(glyph), std::optional<uint8_t>(byte)) << "byte " << byte;
  }
  // Bytes 0 and 32 both draw a space, so the way back has to pick one: 32. That is why the loop
  // starts at 1.
  EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(0)), std::optional<uint8_t>(32));
}

TEST(Cp437Glyphs, TypedCharacters) {
  struct Case {
    char32_t typed;
    std::optional<uint8_t> byte;
  };
  // Lookup goes by glyph, not by number: U+263A gives byte 1, yet a typed U+0001 gives nothing.
  // Several characters may share a byte, as U+2126 and U+03A9 both give 234.
  const Case cases[] = {
      {U'a', 'a'},
      {U' ', ' '},
      {U'~', '~'},
      {U'ü', 129},
      {U'Ñ', 165},
      {U'½', 171},
      {U'\u00A0', 255},
      // Look-alikes of the PC's glyphs.
      {U'\u03B2', 225},
      {U'\u03BC', 230},
      {U'\u2126', 234},
      {U'\u03A9', 234},
      {U'\u2208', 238},
      // Control characters, C0 and C1.
      {0x01, std::nullopt},
      {0x1B, std::nullopt},
      {0x7F, std::nullopt},
      {0x85, std::nullopt},
      {0x9F, std::nullopt},
      // No such glyph, or no such character.
      {U'€', std::nullopt},
      {U'中', std::nullopt},
      {U'ő', std::nullopt},
      {0x1F600, std::nullopt},
      {0x110000, std::nullopt},
  };
  for (const Case& c : cases) {
    // C++20 deletes streaming a char32_t to a narrow stream, hence the uint32_t.
    EXPECT_EQ(UnicodeToCp437(c.typed), c.byte) << "U+" << std::hex << uint32_t{c.typed};
  }
}

TEST(Cp437Ascii, PrintableAsciiIsItselfAndEverythingElseBecomesPrintable) {
  for (int byte = 0; byte < 256; ++byte) {
    const char ascii = Cp437ToAscii(static_cast<uint8_t>(byte));
    // With a signed char, a byte above 127 passed through unchanged would be negative and fail
    // here; with an unsigned one it fails the upper bound.
    EXPECT_GE(ascii, ' ') << "byte " << byte;
    EXPECT_LE(ascii, '~') << "byte " << byte;
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(ascii, byte);
    }
  }
}

TEST(Cp437Ascii, NearestCharacters) {
  struct Case {
    uint8_t byte;
    char ascii;
  };
  const Case cases[] = {
      {0, ' '},   {255, ' '}, {240, '='}, {241, '+'}, {246, '/'}, {248, 'o'}, {179, '|'},
      {186, '|'}, {196, '-'}, {205, '-'}, {218, '+'}, {201, '+'}, {197, '+'}, {206, '+'},
      {217, '+'}, {188, '+'}, {176, '#'}, {178, '#'}, {219, '#'}, {220, '#'}, {254, '#'},
      {128, 'C'}, {130, 'e'}, {135, 'c'}, {142, 'A'}, {144, 'E'}, {148, 'o'}, {154, 'U'},
      {160, 'a'}, {164, 'n'}, {165, 'N'}, {152, 'y'}, {24, '^'},  {25, 'v'},  {26, '>'},
      {27, '<'},  {174, '<'}, {175, '>'}, {173, '!'}, {168, '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << "byte " << int{c.byte};
  }
}

TEST(Cp437Ascii, LinesAndBlocksFollowTheirGlyphs) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
    const char ascii = Cp437ToAscii(static_cast<uint8_t>(byte));
    // Byte 179 draws U+2502, so it must become one of the three line characters. Byte 254 draws
    // U+25A0, past both ranges, so its '#' is pinned by the table above instead.
    if (glyph >= 0x2500 && glyph <= 0x257F) {  // box drawing
      EXPECT_NE(std::string("+-|").find(ascii), std::string::npos) << "byte " << byte;
    } else if (glyph >= 0x2580 && glyph <= 0x259F) {  // blocks and shades
      EXPECT_EQ(ascii, '#') << "byte " << byte;
    }
  }
}

}  // namespace
}  // namespace zimvel
