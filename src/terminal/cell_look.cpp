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

namespace {

// Appends `text` to `rows`, word-wrapped to `width`, until `rows` holds `height` rows.
void AddWrapped(const std::string& text, int width, int height, std::vector<std::string>& rows) {
  const size_t row_width = static_cast<size_t>(std::max(width, 1));
  size_t start = 0;
  while (start < text.size() && static_cast<int>(rows.size()) < height) {
    size_t end = std::min(start + row_width, text.size());
    if (end < text.size()) {
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > start) end = space;
    }
    rows.push_back(text.substr(start, end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
}

}  // namespace

std::vector<std::string> TooSmallNotice(int width, int height) {
  std::vector<std::string> rows;
  AddWrapped("Zimvel needs a terminal of at least 80x25; this one is " + std::to_string(width) +
                 "x" + std::to_string(height) + ". Please enlarge it.",
             width, height, rows);
  AddWrapped(std::string(kTooSmallWayOut), width, height, rows);
  return rows;
}

}  // namespace zimvel
