// Reads the one number a number prompt's line must hold.
#pragma once

#include <string_view>

namespace zimvel {

struct NumberReading {
  enum class Status { kNumber, kRedo, kOverflow } status;
  float value = 0;
};

// Blanks and tabs around the number are skipped; a line without any number (empty or blank)
// is 0. Decimal with optional sign, point and E/D exponent, or &H hexadecimal, or &O octal.
// Anything else left on the line asks for a redo; beyond single precision is an overflow.
NumberReading ReadNumber(std::string_view line);

}  // namespace zimvel
