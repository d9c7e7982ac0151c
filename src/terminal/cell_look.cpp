/*
 * Turns a screen attribute byte into a curses colour pair and attributes, and wraps the notice for
 * a small terminal. LookOf takes the pair from PairFor, then expresses by bold or reverse what the
 * depth cannot show in colour.
 */
#include "terminal/cell_look.h"

#include <algorithm>

namespace zimvel {

short PairFor(ColourDepth depth, int fg, int bg) {
  switch (depth) {
    case ColourDepth::kSixteen:
      // Pairs run from 1 to 128, leaving 0 alone: foreground 7 on background 1 gives 1 + 16 + 7 =
      // 24.
      return static_cast<short>(1 + bg * 16 + fg);
    case ColourDepth::kEight:
      // Foreground 14 on background 1 loses its bright bit and gives 8 + (7 - 6) = 9.
      return static_cast<short>(bg * 8 + (7 - (fg & 7)));
    case ColourDepth::kNone:
      break;
  }
  return 0;
}

CellLook LookOf(uint8_t attr, ColourDepth depth) {
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  CellLook look;
  look.blink = (attr & 128) != 0;
  look.pair = PairFor(depth, fg, bg);
  switch (depth) {
    case ColourDepth::kSixteen:
      break;
    case ColourDepth::kEight:
      look.bold = fg >= 8;
      break;
    case ColourDepth::kNone:
      look.reverse = bg != 0;
      look.bold = fg >= 8;
      break;
  }
  return look;
}

std::vector<std::string> TooSmallNotice(int width, int height) {
  const std::string notice = "Zimvel needs a terminal of at least 80x25; this one is " +
                             std::to_string(width) + "x" + std::to_string(height) +
                             ". Please enlarge it.";
  // At least 1, so that each row takes a character and the loop ends.
  const size_t row_width = static_cast<size_t>(std::max(width, 1));
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < notice.size() && static_cast<int>(rows.size()) < height) {
    size_t end = std::min(start + row_width, notice.size());
    if (end < notice.size()) {
      // Searching from `end` itself lets a word that exactly fills the row stay whole; a longer
      // word is split.
      const size_t space = notice.rfind(' ', end);
      if (space != std::string::npos && space > start) end = space;
    }
    rows.push_back(notice.substr(start, end - start));
    start = end;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
  return rows;
}

}  // namespace zimvel
