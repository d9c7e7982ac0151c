// The two pieces every screen draws: the header at the top and the legend of keys on the bar row.
#pragma once

#include <string>
#include <vector>

#include "program/program.h"

namespace zimvel {

// Full screen, colour 7, cleared; the program title on row 2 and the date on row 3 in
// `header_colour`, which stays in force afterwards.
void HeaderFrame(Program& program, int header_colour);

struct LegendItem {
  int column;
  std::string text;
};

// Blanks the bar row, then writes each item from its column in `colour`.
void ActionBar(Program& program, int start_column, int colour,
               const std::vector<LegendItem>& items);

}  // namespace zimvel
