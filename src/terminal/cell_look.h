// How the terminal shows a cell of the screen model and what it shows when it is too small:
// plain rules without curses, so each can be checked from a table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zimvel {

// The colours a terminal has: none (bold and reverse only), 8, or 16 and more.
enum class ColourDepth { kNone, kEight, kSixteen };

// The colour pair and the attributes that show one attribute byte of the screen model.
struct CellLook {
  short pair = 0;  // 0 is the terminal's white on black
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The pair that holds PC foreground `fg` (0..15) on background `bg` (0..7) at `depth`: at 16
// colours each of the 128 has its own; at 8, the bright ones share their dark one's (shown
// bold), numbered so that white on black is pair 0, which needs no setting up.
short PairFor(ColourDepth depth, int fg, int bg);

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
CellLook LookOf(uint8_t attr, ColourDepth depth);

// The notice shown in place of the screen on a terminal smaller than 80 x 25: what it needs,
// then on a row of its own the keys that quit from it, each word-wrapped to `width`, all cut
// after `height` rows.
std::vector<std::string> TooSmallNotice(int width, int height);
inline constexpr std::string_view kTooSmallWayOut = "F7 or Ctrl+C quits.";

}  // namespace zimvel
