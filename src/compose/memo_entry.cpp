/*
 * Reads a memo's title and numbered lines into program.compose, then hands over to the key bar
 * once the end mark is typed. Retyping and saving work on that same title, table and count. An
 * empty title or a blank first line restarts the program instead.
 */
#include "compose/memo_entry.h"

#include "compose/line_correction.h"
#include "compose/memo_save.h"
#include "program/frame.h"
#include "shell/prompts.h"
#include "store/end_mark.h"

namespace zimvel {
namespace {

constexpr unsigned char kTripleBar = 240;

void DrawInstructions(Console& console) {
  console.MoveCursor(5, 6);
  console.SetColour(Ink::kGreen);
  console.WriteText("To End Entries `Type", false);
  console.SetColour(Ink::kLightGreen);
  console.WriteText(" **       ", false);
  console.SetColour(Ink::kGreen);
  console.WriteText("At A Blank Prompt - Press ENTER Key'", true);
  console.MoveCursor(6, 1);
  console.SetColour(Ink::kLightMagenta);
  console.WriteText(console.RepeatChar(78, kTripleBar), true);
}

bool BlankAfterLeadingSpaces(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void MemoEntry(Program& program) {
  Console& console = program.console;
  Composition& memo = program.compose;
  std::vector<std::string>& lines = program.compose.line_table;
  const int last_slot = kLineTableSize;

  HeaderFrame(program, Ink::kGrey);
  DrawInstructions(console);
  console.SetColour(Ink::kWhite);
  console.MoveCursor(7, 3);
  console.WriteText("Enter Memo Title:", false);
  console.SetColour(Ink::kLightGreen);
  memo.memo_title = AskLine(console, " ");
  if (memo.memo_title.empty()) program.Restart();

  console.SetScrollWindow(7, kBarRow - 1);
  console.MoveCursor(8, 1);
  memo.line_count = 0;
  for (;;) {
    // Counted before the prompt, so slot 0 stays unused and the number shown is the line's slot.
    ++memo.line_count;
    console.WriteNumberField("#,### >", memo.line_count);
    std::string line = AskLine(console, " ");
    if (memo.line_count == last_slot && !IsEndMark(line)) {
      // The table has no slot past the last: only the closing line fits there.
      console.WriteText("\a", false);
      // Takes the count back so that the same last number is asked again; otherwise the next line
      // would be stored past the table.
      --memo.line_count;
      continue;
    }
    lines[memo.line_count] = std::move(line);
    if (memo.line_count == 1 && BlankAfterLeadingSpaces(lines[1])) {
      console.ResetScrollWindow();
      program.Restart();
    }
    // The end mark is stored and counted too: two lines of text leave line_count at 3 and the mark
    // in slot 3, where MemoSave checks for it.
    if (IsEndMark(lines[memo.line_count])) break;
  }
  // The bar row lies just below the scroll window, so the window goes before the legend is drawn.
  console.ResetScrollWindow();
  ComposeBar(program);
}

void ComposeBar(Program& program) {
  ActionBar(program, 4, Ink::kWhite,
            {{4, "F2 > Edit Memo"}, {33, "F4 > Save Memo"}, {60, "F8 > Exit"}});
  BindBarKey(program, 2, program.ScreenHandler("LineCorrection", LineCorrection));
  BindBarKey(program, 4, program.ScreenHandler("MemoSave", MemoSave));
  BindBarKey(program, 8, program.ScreenHandler("Restart", [](Program& p) { p.Restart(); }));
  IdleOnBar(program);
}

}  // namespace zimvel
