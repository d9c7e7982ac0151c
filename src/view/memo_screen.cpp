#include "view/memo_screen.h"

#include "shell/frame.h"
#include "store/file_table.h"
#include "store/memo_reading.h"
#include "view/memo_number.h"
#include "view/memo_print.h"
#include "view/memo_removal.h"

namespace zimvel {
namespace {

// Counts memos from the start of the file up to the chosen number, and leaves the file open
// right after its title line. Restarts when no memo has that number (2.5, say).
TextFile& FindChosenMemo(Program& program) {
  ViewState& view = program.view;
  program.files.CloseAllFiles();
  TextFile& file = program.files.OpenForReading(program.values.data_file_name);
  const auto restart = [&program] {
    program.files.CloseAllFiles();
    program.Restart();
  };
  view.title_position = file.LinePosition();
  file.ReadLineInto(view.chosen_title);  // memo 1, there or not: "Input past end of file"
  const std::optional<uint64_t> chosen = FirstCountMeeting(view.chosen_number);
  if (chosen == 1) return file;
  file.SkipRestOfMemo();
  // Counted on from memo 2; with none chosen the search runs to the end.
  if (!PassToMemo(file, chosen ? *chosen - 1 : UINT64_MAX)) restart();
  view.title_position = file.LinePosition();
  file.ReadLineInto(view.chosen_title);
  return file;
}

}  // namespace

void MemoScreen(Program& program) {
  Console& console = program.console;
  const int bar_row = program.values.bar_row;
  TextFile& file = FindChosenMemo(program);

  HeaderFrame(program, 7);
  console.MoveCursor(bar_row, 18);
  console.SetColour(13, 0);
  console.WriteText("{{ Touch Any Letter To Stop Scrolling }}", true);
  console.SetScrollWindow(5, bar_row - 1);
  console.SetColour(2, 0);
  console.AdvanceToColumn(3);
  console.WriteText(program.view.chosen_title, true);
  console.WriteText(" ", true);
  console.SetColour(10, 0);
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
  Console& console = program.console;
  KeyTrapTable& traps = program.traps;
  ActionBar(
      program, 6, 15,
      {{6, "F3 > Exit"}, {21, "F5 > Print Memo"}, {42, "F7 > Eject"}, {58, "F9 > Remove Memo"}});
  console.Step();
  traps.Enable(3);
  traps.Bind(3, program.ScreenHandler("Restart", [](Program& p) { p.Restart(); }));
  console.Step();
  traps.Enable(5);
  traps.Bind(5, {"MemoPrint", [&program] { MemoPrint(program); }, true});
  console.Step();
  traps.Enable(7);
  traps.Bind(7, {"PageFeed", [&program] { PageFeed(program); }, true});
  console.Step();
  traps.Enable(9);
  traps.Bind(9, program.ScreenHandler("MemoRemoval", MemoRemoval));
  for (;;) {
    program.values.keystroke = console.ReadKey();
    console.Idle(std::nullopt);
  }
}

}  // namespace zimvel
