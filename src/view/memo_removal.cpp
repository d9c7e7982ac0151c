#include "view/memo_removal.h"

#include "program/frame.h"
#include "program/screen_change.h"
#include "store/memos.h"

namespace zimvel {

void MemoRemoval(Program& program) {
  Console& console = program.console;
  if (console.FindFile(kDataFileName).empty()) program.Restart();

  HeaderFrame(program, Ink::kGrey);
  console.SetColour(Ink::kBlinkingLightBlue);
  console.MoveCursor(10, 28);
  console.WriteText("<< Wait Please >>", true);
  console.SetColour(Ink::kGreen);
  ScreenChange change(program);
  if (!RewriteWithout(program.files, kDataFileName, MemoCounts::Meeting(program.view.chosen_number),
                      program.view.chosen_title, change)) {
    program.Restart();
  }

  BlankRow(program, 10);
  console.MoveCursor(10, 8);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("Memo { ", false);
  console.WriteText(program.view.chosen_title, false);
  console.WriteText(" } Removed!", true);
  HoldNoticeThenRestart(program);
}

}  // namespace zimvel
