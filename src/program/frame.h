// The pieces every screen is built of: the header at the top, the legend of keys on the bar
// row, the binding of a bar's keys, the idling on a bar, a notice that stays four seconds
// before the restart, and a blanked row.
#pragma once

#include <string>
#include <vector>

#include "program/program.h"
#include "shell/ink.h"

namespace zimvel {

// Full screen, grey, cleared; the program title on row 2 and the date on row 3 in
// `header_ink`, which stays in force afterwards.
void HeaderFrame(Program& program, Ink header_ink);

struct LegendItem {
  int column;
  std::string text;
};

// Blanks the bar row, then writes each item from its column in `ink`.
void ActionBar(Program& program, int start_column, Ink ink, const std::vector<LegendItem>& items);

// One step, then the key's trap on and bound to `handler`.
void BindBarKey(Program& program, int key, Handler handler);

// Reads a keystroke and throws it away, for ever: what a screen does once its bar is bound.
// Sleeps between reads until a key arrives, so a bound key acts at the next step.
[[noreturn]] void IdleOnBar(Program& program);

// The notice just written stays four seconds, or until a key, which is read and thrown away;
// then back to the main menu.
[[noreturn]] void HoldNoticeThenRestart(Program& program);

// Row `row` blanked from column 1, the cursor at the start of the next row.
void BlankRow(Program& program, int row);

}  // namespace zimvel
