#include "compose/memo_save.h"

#include <span>
#include <string>

#include "program/frame.h"
#include "program/screen_change.h"
#include "store/end_mark.h"
#include "store/memos.h"

namespace zimvel {
namespace {

void ShowSaving(Program& program) {
  Console& console = program.console;
  // F4 stays bound on screens with a narrower band (the memo list opened from the composing
  // bar): the bar row must be reachable before the legend is drawn on it.
  console.ResetScrollWindow();
  console.MoveCursor(kBarRow, 33);
  console.SetColour(Ink::kBlinkingLightRed);
  console.WriteText("F4 > Save Memo", true);
  console.SetColour(Ink::kLightGreen);
}

}  // namespace

void MemoSave(Program& program) {
  Console& console = program.console;
  // F4 stays bound after F1 and F3 from the composing bar, so it can come while another memo
  // is still being typed: a memo without its end line would swallow the next one saved.
  const Composition& memo = program.compose;
  if (memo.line_count < 1 || !IsEndMark(memo.line_table[memo.line_count])) {
    console.WriteText("\a", false);
    program.Restart();
  }
  // Steps 1 to 6: from the probe to the closing of the written file, the legend blinking
  // while it is written.
  ScreenChange change(program, [&program] { ShowSaving(program); });
  const std::span<const std::string> lines(memo.line_table.data() + 1, memo.line_count);
  AppendMemo(program.files, kDataFileName, memo.memo_title, lines, change);

  BlankRow(program, kBarRow);
  console.MoveCursor(kBarRow, 12);
  console.SetColour(Ink::kWhite);
  console.WriteText("{{ Data Saved In File [ ", false);
  console.SetColour(Ink::kGreen);
  console.WriteText(kDataFileName, false);
  console.SetColour(Ink::kWhite);
  console.WriteText(" ]  }}", true);
  HoldNoticeThenRestart(program);
}

}  // namespace zimvel
