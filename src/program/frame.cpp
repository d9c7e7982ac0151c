#include "program/frame.h"

namespace zimvel {

void HeaderFrame(Program& program, int header_colour) {
  Console& console = program.console;
  console.ResetScrollWindow();
  console.SetColour(7, 0);
  console.ClearScreen();
  console.MoveCursor(2, kTitleColumn);
  if (header_colour != 7) console.SetColour(header_colour, 0);
  console.WriteText(kProgramTitle, true);
  console.MoveCursor(3, 4);
  console.WriteText(program.values.date_line, true);
}

void ActionBar(Program& program, int start_column, int colour,
               const std::vector<LegendItem>& items) {
  Console& console = program.console;
  console.MoveCursor(kBarRow, 1);
  console.WriteText(kBlankLine, true);
  console.MoveCursor(kBarRow, start_column);
  console.SetColour(colour, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) console.AdvanceToColumn(items[i].column);
    console.WriteText(items[i].text, i + 1 == items.size());
  }
}

}  // namespace zimvel
