#include "view/memo_list.h"

#include "program/frame.h"
#include "program/main_menu.h"
#include "shell/prompts.h"
#include "store/memos.h"
#include "view/memo_screen.h"
#include "view/title_table.h"

namespace zimvel {
namespace {

// One pass over the data file: every title, each memo's body skipped up to its end line. The
// pass stops at the end of the file, so a last memo without an end line still counts. False
// when the file holds no memo at all (no byte, or a Ctrl-Z first).
bool CollectTitles(Program& program, TitleTable& titles) {
  program.view.memo_count = static_cast<int>(ReadTitles(
      program.files, kDataFileName, [&titles](std::string_view title) { titles.Add(title); }));
  return program.view.memo_count > 0;
}

}  // namespace

void MemoList(Program& program) {
  Console& console = program.console;
  ViewState& view = program.view;

  HeaderFrame(program, Ink::kGrey);
  // A missing or empty data file goes straight back to the main menu, without a restart.
  if (console.FindFile(kDataFileName).empty()) MainMenu(program);
  {
    // The titles are for the listing alone: what follows needs only their count, and the
    // memo screen reads the file again.
    TitleTable titles;
    if (!CollectTitles(program, titles)) MainMenu(program);

    console.SetScrollWindow(4, kBarRow - 1);
    for (int n = 1; n <= view.memo_count; ++n) {
      console.SetColour(Ink::kGreen);
      console.WriteNumberField("#,### > ", n);
      console.WriteText(titles[n], true);
      console.Pause(1);
      if (!console.ReadKey().empty()) break;  // a keystroke stops the listing
    }
    console.ResetScrollWindow();
  }

  BlankRow(program, kBarRow);
  console.MoveCursor(kBarRow, 2);
  console.SetColour(Ink::kLightGreen);
  view.chosen_number = AskNumber(console, "Enter A Left Reference #: ");
  if (view.chosen_number < 1 || view.chosen_number > static_cast<float>(view.memo_count)) {
    program.Restart();
  }
  MemoScreen(program);
}

}  // namespace zimvel
