/*
 * Draws the shared parts of a screen through the program's Console, where the cursor and colour
 * that one call leaves carry into the next, so the order of calls matters. A screen binds its bar
 * keys first and then idles.
 */
#include "program/frame.h"

#include <optional>
#include <utility>

namespace zimvel {

void HeaderFrame(Program& program, Ink header_ink) {
  Console& console = program.console;
  console.ResetScrollWindow();
  console.SetColour(Ink::kGrey);
  console.ClearScreen();
  console.MoveCursor(2, kTitleColumn);
  if (header_ink != Ink::kGrey) console.SetColour(header_ink);
  console.WriteText(kProgramTitle, true);
  console.MoveCursor(3, 4);
  console.WriteText(program.values.date_line, true);
}

void ActionBar(Program& program, int start_column, Ink ink, const std::vector<LegendItem>& items) {
  Console& console = program.console;
  // Comes before the move, since it leaves the cursor below the bar row.
  BlankRow(program, kBarRow);
  console.MoveCursor(kBarRow, start_column);
  console.SetColour(ink);
  for (size_t i = 0; i < items.size(); ++i) {
    // The first item sits at start_column; its own column is not read.
    if (i > 0) console.AdvanceToColumn(items[i].column);
    console.WriteText(items[i].text, i + 1 == items.size());
  }
}

void BindBarKey(Program& program, int key, Handler handler) {
  program.console.Step();
  program.traps.Enable(key);
  program.traps.Bind(key, std::move(handler));
}

void IdleOnBar(Program& program) {
  for (;;) {
    program.values.keystroke = program.console.ReadKey();
    program.console.Idle(std::nullopt);
  }
}

void HoldNoticeThenRestart(Program& program) {
  program.console.Pause(4);
  // Read after the pause, so that the key that cut it short is not left for the main menu.
  program.values.keystroke = program.console.ReadKey();
  program.Restart();
}

void BlankRow(Program& program, int row) {
  program.console.MoveCursor(row, 1);
  program.console.WriteText(kBlankLine, true);
}

}  // namespace zimvel
