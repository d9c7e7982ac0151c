#include "view/memo_screen.h"

#include "program/frame.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memo_reading.h"
#include "store/memos.h"
#include "view/memo_print.h"
#include "view/memo_removal.h"

namespace zimvel {
namespace {

// Counts memos from the start of the file up to the chosen number, and leaves the file open
// right after its title line. Restarts when no memo has that number (2.5, say).
TextFile& FindChosenMemo(Program& program) {
  ViewState& view = program.view;
  MemoStart start;
  TextFile* file =
      OpenMemo(program.files, kDataFileName, MemoCounts::Meeting(view.chosen_number), start);
  view.title_position = start.title_position;
  view.chosen_title = std::move(start.title);
  if (file == nullptr) program.Restart();
  return *file;
}

// Marks the memo found, for the print and the removal to check that it is still the one the
// file holds; the file is left where it was, right after the title line.
void MarkShownMemo(ViewState& view, TextFile& file) {
  file.SeekTo(view.title_position);
  view.shown_memo = MarkMemo(file, MemoCounts::Meeting(view.chosen_number).first);
  file.SeekTo(view.title_position);
  file.ReadLineInto(view.chosen_title);
}

}  // namespace

void MemoScreen(Program& program) {
  Console& console = program.console;
  TextFile& file = FindChosenMemo(program);
  MarkShownMemo(program.view, file);

  HeaderFrame(program, Ink::kGrey);
  console.MoveCursor(kBarRow, 18);
  console.SetColour(Ink::kLightMagenta);
  console.WriteText("{{ Touch Any Letter To Stop Scrolling }}", true);
  console.SetScrollWindow(5, kBarRow - 1);
  console.SetColour(Ink::kGreen);
  console.AdvanceToColumn(3);
  console.WriteText(program.view.chosen_title, true);
  console.WriteText(" ", true);
  console.SetColour(Ink::kLightGreen);
  // The body, one line a second, up to the end line, a keystroke or the end of the file.
  std::string line;
  while (ReadBodyLine(file, line)) {
    console.WriteText(line, true);
    console.Pause(1);
    if (!console.ReadKey().empty()) break;
  }
  program.files.CloseAllFiles();
  console.ResetScrollWindow();
  MemoBar(program);
}

void MemoBar(Program& program) {
  ActionBar(
      program, 6, Ink::kWhite,
      {{6, "F3 > Exit"}, {21, "F5 > Print Memo"}, {42, "F7 > Eject"}, {58, "F9 > Remove Memo"}});
  BindBarKey(program, 3, program.ScreenHandler("Restart", [](Program& p) { p.Restart(); }));
  BindBarKey(program, 5, {"MemoPrint", [&program] { MemoPrint(program); }, true});
  BindBarKey(program, 7, {"PageFeed", [&program] { PageFeed(program); }, true});
  BindBarKey(program, 9, program.ScreenHandler("MemoRemoval", MemoRemoval));
  IdleOnBar(program);
}

}  // namespace zimvel
