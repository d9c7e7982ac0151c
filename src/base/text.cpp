/*
 * Changes case, builds runs of one character and wraps column numbers, treating each byte as one
 * character.
 */
#include "base/text.h"

#include "base/failure.h"

namespace zimvel {
namespace {

// Bytes with no capital listed come back unchanged.
unsigned char UpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 0x81:
      return 0x9A;  // u diaeresis
    case 0x82:
      return 0x90;  // e acute
    case 0x84:
      return 0x8E;  // a diaeresis
    case 0x86:
      return 0x8F;  // a ring
    case 0x87:
      return 0x80;  // c cedilla
    case 0x91:
      return 0x92;  // ae
    case 0x94:
      return 0x99;  // o diaeresis
    case 0xA4:
      return 0xA5;  // n tilde
    default:
      return c;
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  // Where char is signed, accented bytes are negative; unconverted, they would match no case.
  for (char& c : upper) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return upper;
}

std::string RepeatChar(int n, int character_code) {
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (n < 0 || character_code < 0 || character_code > 255) {
    throw Failure(FailureCode::kIllegalFunctionCall);
  }
  return std::string(static_cast<size_t>(n), static_cast<char>(character_code));
}

std::string Blanks(int n) {
  return RepeatChar(n, ' ');
}

int AdvanceTarget(int n, int width) {
  if (n < 0) n = 0;
  // With width 80, 80 stays, 81 becomes 1, and 160 becomes 0, then 1.
  if (n > width) n %= width;
  return n == 0 ? 1 : n;
}

}  // namespace zimvel
