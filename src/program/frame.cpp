#include "program/frame.h"

namespace zimvel {

void HeaderFrame(Program& program, int header_colour) {
  Console& console = program.console;
  const ProgramValues& values = program.values;
  console.ResetScrollWindow();
  console.SetColour(7, 0);
  console.ClearScreen();
  console.MoveCursor(2, values.title_column);
  if (header_colour != 7) console.SetColour(header_colour, 0);
  console.WriteText(values.program_title, true);
  console.MoveCursor(3, 4);
  console.WriteText(values.date_line, true);
}

void ActionBar(Program& program, int start_column, int colour,
               const std::vector<LegendItem>& items) {
  Console& console = program.console;
  const int bar_row = program.values.bar_row;
  console.MoveCursor(bar_row, 1);
  console.WriteText(program.values.blank_line, true);
  console.MoveCursor(bar_row, start_column);
  console.SetColour(colour, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) console.AdvanceToColumn(items[i].column);
    console.WriteText(items[i].text, i + 1 == items.size());
  }
}

}  // namespace zimvel
