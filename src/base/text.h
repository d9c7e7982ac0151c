// Text helpers that need no screen: texts are byte strings of code page 437.
#pragma once

#include <string>
#include <string_view>

namespace zimvel {

// a..z to A..Z, and the small accented letters of code page 437 that have a capital there.
std::string UpperCase(std::string_view text);
// n copies of a character; a negative n is "Illegal function call".
std::string RepeatChar(int n, int character_code);
std::string Blanks(int n);

// Where advancing to column n aims on a line `width` wide (1..width): the rule the screen's
// AdvanceToColumn and the printer's PrintToColumn share.
int AdvanceTarget(int n, int width);

}  // namespace zimvel
