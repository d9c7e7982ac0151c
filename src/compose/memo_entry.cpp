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
  console.SetColour(2, 0);
  console.WriteText("To End Entries `Type", false);
  console.SetColour(10, 0);
  console.WriteText(" **       ", false);
  console.SetColour(2, 0);
  console.WriteText("At A Blank Prompt - Press ENTER Key'", true);
  console.MoveCursor(6, 1);
  console.SetColour(13, 0);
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

  HeaderFrame(program, 7);
  DrawInstructions(console);
  console.SetColour(15, 0);
  console.MoveCursor(7, 3);
  console.WriteText("Enter Memo Title:", false);
  console.SetColour(10, 0);
  memo.memo_title = AskLine(console, " ");
  if (memo.memo_title.empty()) program.Restart();

  console.SetScrollWindow(7, kBarRow - 1);
  console.MoveCursor(8, 1);
  memo.line_count = 0;
  for (;;) {
    ++memo.line_count;
    console.WriteNumberField("#,### >", memo.line_count);
    std::string line = AskLine(console, " ");
    if (memo.line_count == last_slot && !IsEndMark(line)) {
      // The table has no slot past the last: only the closing line fits there.
      console.WriteText("\a", false);
      --memo.line_count;
      continue;
    }
    lines[memo.line_count] = std::move(line);
    if (memo.line_count == 1 && BlankAfterLeadingSpaces(lines[1])) {
      console.ResetScrollWindow();
      program.Restart();
    }
    if (IsEndMark(lines[memo.line_count])) break;
  }
  console.ResetScrollWindow();
  ComposeBar(program);
}

void ComposeBar(Program& program) {
  Console& console = program.console;
  KeyTrapTable& traps = program.traps;
  ActionBar(program, 4, 15, {{4, "F2 > Edit Memo"}, {33, "F4 > Save Memo"}, {60, "F8 > Exit"}});
  console.Step();
  traps.Enable(2);
  traps.Bind(2, program.ScreenHandler("LineCorrection", LineCorrection));
  console.Step();
  traps.Enable(4);
  traps.Bind(4, program.ScreenHandler("MemoSave", MemoSave));
  console.Step();
  traps.Enable(8);
  traps.Bind(8, program.ScreenHandler("Restart", [](Program& p) { p.Restart(); }));
  for (;;) {
    program.values.keystroke = console.ReadKey();
    console.Idle(std::nullopt);
  }
}

}  // namespace zimvel
