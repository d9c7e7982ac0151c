// The colours the screens write in, by their PC names: a foreground 0 to 31 (16 and up blink),
// always on background 0.
#pragma once

namespace zimvel {

enum class Ink : int {
  kGreen = 2,               // labels, titles in lists
  kGrey = 7,                // clearing, headers
  kLightGreen = 10,         // the main menu's legend, prompts, input, body text
  kLightMagenta = 13,       // notices, the deletion screen's header
  kWhite = 15,              // action bars, emphasis
  kBlinkingLightBlue = 25,  // the wait notice
  kBlinkingLightRed = 28,   // the saving legend
};

}  // namespace zimvel
