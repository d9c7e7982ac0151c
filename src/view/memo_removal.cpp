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
  ViewState& view = program.view;
  // A print asked for during the rewrite comes after it: the title is kept from before.
  const std::string removed_title = view.chosen_title;
  ScreenChange change(program);
  if (!view.shown_memo ||
      !RewriteWithout(program.files, kDataFileName, MemoCounts::Meeting(view.chosen_number),
                      view.chosen_title, change, &*view.shown_memo)) {
    program.Restart();
  }
  view.shown_memo.reset();  // in no file any more: a print asked for it prints nothing

  BlankRow(program, 10);
  console.MoveCursor(10, 8);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("Memo { ", false);
  console.WriteText(removed_title, false);
  console.WriteText(" } Removed!", true);
  HoldNoticeThenRestart(program);
}

}  // namespace zimvel
