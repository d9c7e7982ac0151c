#include "shell/prompts.h"

#include <string>

namespace zimvel {
namespace {

// The closing steps shared by a failure and a break: a skipped row, the request for a key,
// which is waited for and thrown away with everything typed before it.
void AwaitReturnToSystem(Console& console) {
  ScreenModel& screen = console.Screen();
  screen.LineEnd();
  screen.WriteChars("Press any key to return to system");
  console.DiscardTypedKeys();
  console.WaitForAnyKeyPress();
  screen.LineEnd();
  console.Flush();
}

// The report is plain system output: the whole screen scrolls and the colour is the system's.
void UseSystemOutput(Console& console) {
  console.Traps().DropAll();  // no key is trapped any more: the key that ends it is any key
  ScreenModel& screen = console.Screen();
  screen.ReleaseBand();
  screen.SetColour(7, 0);
  screen.SetCursorShape(CursorShape::kHidden);
}

}  // namespace

int ReportFailure(Console& console, const Failure& failure) {
  UseSystemOutput(console);
  ScreenModel& screen = console.Screen();
  screen.LineEnd();
  screen.WriteChars(failure.Message());
  screen.WriteChars(std::string(" in line No line number in module ZIMVEL   at address ") +
                    failure.Address());
  screen.LineEnd();
  AwaitReturnToSystem(console);
  return 255;
}

int ReportBreak(Console& console) {
  UseSystemOutput(console);
  AwaitReturnToSystem(console);
  return 0;
}

}  // namespace zimvel
