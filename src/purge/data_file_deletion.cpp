#include "purge/data_file_deletion.h"

#include <chrono>

#include "program/frame.h"
#include "program/screen_change.h"
#include "shell/prompts.h"
#include "store/memos.h"

namespace zimvel {
namespace {

// How long the question waits for an answer; without one the file is kept.
constexpr auto kAnswerLimit = std::chrono::seconds(60);

void AskForConfirmation(Console& console, std::string_view file_name) {
  console.MoveCursor(7, 8);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("You're Absolute Sure You Want To Delete", true);
  console.MoveCursor(9, 10);
  console.WriteText("File [ ", false);
  console.SetColour(Ink::kWhite);
  console.WriteText(file_name, false);
  console.SetColour(Ink::kLightGreen);
  console.WriteText(" ]", true);
  console.MoveCursor(12, 15);
  console.SetColour(Ink::kLightMagenta);
  console.WriteText("<< ", false);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("Y", false);
  console.SetColour(Ink::kWhite);
  console.WriteText(" / ", false);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("N", false);
  console.SetColour(Ink::kLightMagenta);
  console.WriteText(" >>", true);
}

}  // namespace

void DataFileDeletion(Program& program) {
  Console& console = program.console;
  const std::string_view file_name = kDataFileName;
  if (console.FindFile(file_name).empty()) program.Restart();

  HeaderFrame(program, Ink::kLightMagenta);
  AskForConfirmation(console, file_name);
  // The limit runs on the monotonic clock, so a question asked just before midnight ends too.
  const MonoTime deadline = console.ClockSource().Monotonic() + kAnswerLimit;
  if (WaitForYesOrNo(console, program.values.keystroke, deadline) != Answer::kYes) {
    program.Restart();  // N, or no answer in time: the file is kept
  }

  ScreenChange change(program);
  EraseDataFile(program.files, kDataFileName, change);
  HeaderFrame(program, Ink::kLightMagenta);
  console.SetColour(Ink::kLightGreen);
  console.MoveCursor(8, 8);
  console.WriteText("The Dirty Job Is Done!  File ( ", false);
  console.WriteText(file_name, false);
  console.WriteText(" ) Is Gone!", true);
  HoldNoticeThenRestart(program);
}

}  // namespace zimvel
