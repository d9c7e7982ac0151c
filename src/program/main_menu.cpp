#include "program/main_menu.h"

#include <charconv>

#include "program/frame.h"

namespace zimvel {
namespace {

// The number at the start of a text, read as far as the digits go.
int LeadingNumber(std::string_view text) {
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

std::string ClockLineFrom(std::string_view time_text) {
  const int hour = LeadingNumber(time_text);
  int shown = hour > 12 ? hour - 12 : hour;
  if (shown == 0) shown = 12;
  std::string clock = std::to_string(shown);
  if (shown < 10) clock = "0" + clock;
  clock += time_text.substr(2);
  return clock + (hour >= 12 ? " PM" : " AM");
}

void StartUp(Program& program) {
  program.values.date_line = DateLineFrom(program.console.DateText());
  MainMenu(program);
}

void MainMenu(Program& program) {
  Console& console = program.console;
  const ScreenEntries& screens = program.screens;
  HeaderFrame(program, Ink::kGrey);
  ActionBar(program, 3, Ink::kLightGreen,
            {{3, "F1 > View Memo"},
             {22, "F3 > Create Memo"},
             {43, "F5 > Delete Dbase"},
             {64, "F7 > Quit"}});
  BindBarKey(program, 1, program.ScreenHandler("MemoList", screens.memo_list));
  BindBarKey(program, 3, program.ScreenHandler("MemoEntry", screens.memo_entry));
  BindBarKey(program, 5, program.ScreenHandler("DataFileDeletion", screens.data_file_deletion));
  BindBarKey(program, 7, program.ScreenHandler("Quit", [](Program& p) { Quit(p); }));
  console.SetColour(Ink::kLightGreen);
  for (;;) {
    program.values.keystroke = console.ReadKey();
    const std::string clock_line = ClockLineFrom(console.TimeText());
    console.MoveCursor(3, 58);
    console.WriteText(clock_line, true);
    // Sleep until the shown second changes or a key arrives: the clock keeps time, a bound
    // key acts at the next step, and the processor stays free.
    console.Idle(console.NextTimeTextChange());
  }
}

void Quit(Program& program) {
  program.console.ClearScreen();
  program.console.EndProgram();
}

}  // namespace zimvel
