#include "view/memo_removal.h"

#include "program/frame.h"
#include "program/screen_change.h"
#include "store/memos.h"

namespace zimvel {

void MemoRemoval(Program& program) {
  Console& console = program.console;
  if (console.FindFile(kDataFileName).empty()) program.Restart();

  HeaderFrame(program, 7);
  console.SetColour(25, 0);
  console.MoveCursor(10, 28);
  console.WriteText("<< Wait Please >>", true);
  console.SetColour(2, 0);
  ScreenChange change(program);
  if (!RewriteWithout(program.files, kDataFileName, MemoCounts::Meeting(program.view.chosen_number),
                      program.view.chosen_title, change)) {
    program.Restart();
  }

  console.MoveCursor(10, 1);
  console.WriteText(kBlankLine, true);
  console.MoveCursor(10, 8);
  console.SetColour(10, 0);
  console.WriteText("Memo { ", false);
  console.WriteText(program.view.chosen_title, false);
  console.WriteText(" } Removed!", true);
  console.Pause(4);
  program.values.keystroke = console.ReadKey();
  program.Restart();
}

}  // namespace zimvel
