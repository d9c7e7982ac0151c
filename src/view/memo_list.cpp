#include "view/memo_list.h"

#include <memory>

#include "program/frame.h"
#include "program/main_menu.h"
#include "shell/prompts.h"
#include "store/memos.h"
#include "view/memo_screen.h"

namespace zimvel {

void MemoList(Program& program) {
  Console& console = program.console;
  ViewState& view = program.view;

  HeaderFrame(program, Ink::kGrey);
  // A missing or empty data file goes straight back to the main menu, without a restart.
  if (console.FindFile(kDataFileName).empty()) MainMenu(program);
  {
    // One pass counts the memos (a last one without its end line among them; none when the
    // file has no byte or a Ctrl-Z first); each title is read as it is shown, so the list
    // holds one title whatever the file's size. The memo screen reads the file again.
    auto titles = std::make_unique<MemoTitles>(program.files, kDataFileName);
    view.memo_count = static_cast<int>(titles->Count());
    if (view.memo_count == 0) {
      titles.reset();  // the main menu runs from here: the file is not kept open meanwhile
      MainMenu(program);
    }

    console.SetScrollWindow(4, kBarRow - 1);
    for (int n = 1; n <= view.memo_count; ++n) {
      console.SetColour(Ink::kGreen);
      console.WriteNumberField("#,### > ", n);
      console.WriteText(titles->Next(), true);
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
