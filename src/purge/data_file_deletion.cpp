#include "purge/data_file_deletion.h"

#include <chrono>

#include "shell/frame.h"
#include "shell/prompts.h"
#include "shell/whole_pass.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// How long the question waits for an answer; without one the file is kept.
constexpr auto kAnswerLimit = std::chrono::seconds(60);

void AskForConfirmation(Console& console, const std::string& file_name) {
  console.MoveCursor(7, 8);
  console.SetColour(10, 0);
  console.WriteText("You're Absolute Sure You Want To Delete", true);
  console.MoveCursor(9, 10);
  console.WriteText("File [ ", false);
  console.SetColour(15, 0);
  console.WriteText(file_name, false);
  console.SetColour(10, 0);
  console.WriteText(" ]", true);
  console.MoveCursor(12, 15);
  console.SetColour(13, 0);
  console.WriteText("<< ", false);
  console.SetColour(10, 0);
  console.WriteText("Y", false);
  console.SetColour(15, 0);
  console.WriteText(" / ", false);
  console.SetColour(10, 0);
  console.WriteText("N", false);
  console.SetColour(13, 0);
  console.WriteText(" >>", true);
}

// Erases the data file under the writers' lock, so that a removal or save in another program
// finishes first instead of putting the file back after it. A data file that is a symbolic
// link loses the link only: the memos where it leads stay there.
void EraseDataFile(Program& program) {
  const std::string& file_name = program.values.data_file_name;
  program.files.CloseAllFiles();
  const WholePass whole(program);
  const WriterLock lock(program.directory, LinkTarget(program.directory, file_name));
  program.files.EraseFile(file_name);
}

}  // namespace

void DataFileDeletion(Program& program) {
  Console& console = program.console;
  const std::string& file_name = program.values.data_file_name;
  if (console.FindFile(file_name).empty()) program.Restart();

  HeaderFrame(program, 13);
  AskForConfirmation(console, file_name);
  // The limit runs on the monotonic clock, so a question asked just before midnight ends too.
  const MonoTime deadline = console.ClockSource().Monotonic() + kAnswerLimit;
  if (WaitForYesOrNo(console, program.values.keystroke, deadline) != Answer::kYes) {
    program.Restart();  // N, or no answer in time: the file is kept
  }

  EraseDataFile(program);
  HeaderFrame(program, 13);
  console.SetColour(10, 0);
  console.MoveCursor(8, 8);
  console.WriteText("The Dirty Job Is Done!  File ( ", false);
  console.WriteText(file_name, false);
  console.WriteText(" ) Is Gone!", true);
  console.Pause(4);
  program.values.keystroke = console.ReadKey();
  program.Restart();
}

}  // namespace zimvel
