// Code page 437, the character set of the screen model: every byte is a glyph, control codes
// included, as the IBM PC draws them.
#pragma once

#include <cstdint>
#include <optional>

namespace zimvel {

// The glyph a byte shows (0 shows as a space).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte for a typed character, or nothing when code page 437 has no such glyph. Control
// characters (below 32, 127, 128..159) have no glyph here: the key decoder gives them meaning.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// The nearest plain ASCII character, for terminals that can show nothing else: box lines
// become + - |, blocks and shades #, accented letters their base letter.
char Cp437ToAscii(uint8_t byte);

}  // namespace zimvel
