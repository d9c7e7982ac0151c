#include "base/cp437.h"

#include <array>
#include <string_view>

namespace zimvel {
namespace {

// clang-format off
// Bytes 0..31 and 127..255; 32..126 are ASCII.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouse = 0x2302;  // byte 127

constexpr std::array<char32_t, 128> kHighGlyphs = {
    // 128
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 160
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 176: shades and single/double box lines
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 224: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters people type for a glyph that the PC draws with a look-alike code point.
struct Alias {
  char32_t typed;
  uint8_t byte;
};
constexpr std::array<Alias, 7> kAliases = {{
    {0x03B2, 225},  // beta, drawn as the sharp s
    {0x03BC, 230},  // Greek mu, drawn as the micro sign
    {0x2126, 234},  // ohm sign
    {0x2211, 228},  // n-ary summation
    {0x2205, 237},  // empty set, drawn as phi
    {0x00F8, 237},  // o with stroke, likewise
    {0x2208, 238},  // element of, drawn as epsilon
}};

// Index = byte. Controls 0..31, then 127..255 in the same places as the glyph tables.
constexpr std::string_view kAsciiLow = " oo*****#o#????*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "^"                  // 127 house
    "CueaaaaceeeiiiAA"   // 128
    "EaAooouuyOUcLYPf"   // 144
    "aiounNao?--?" "?!<>"  // 160 (split: no trigraph)
    "###|++++++|+++++"   // 176
    "++++-++++++++-++"   // 192
    "+++++++++++#####"   // 208
    "abGpSsutFOOd8oen"   // 224
    "=+><()/~o..vn2# ";  // 240
// clang-format on
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 129);

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte < 127) return byte;
  if (byte == 127) return kHouse;
  return kHighGlyphs[byte - 128];
}

std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<uint8_t>(ch);
  if (ch < 160) return std::nullopt;  // control characters, C0 and C1
  if (ch == kHouse) return 127;
  for (int byte = 1; byte < 32; ++byte) {
    if (kLowGlyphs[byte] == ch) return static_cast<uint8_t>(byte);
  }
  for (int i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] == ch) return static_cast<uint8_t>(128 + i);
  }
  for (const Alias& alias : kAliases) {
    if (alias.typed == ch) return alias.byte;
  }
  return std::nullopt;
}

char Cp437ToAscii(uint8_t byte) {
  if (byte < 32) return kAsciiLow[byte];
  if (byte < 127) return static_cast<char>(byte);
  return kAsciiHigh[byte - 127];
}

}  // namespace zimvel
