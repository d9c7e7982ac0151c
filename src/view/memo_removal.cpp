#include "view/memo_removal.h"

#include <string>

#include "shell/frame.h"
#include "shell/whole_pass.h"
#include "store/file_table.h"
#include "store/writer_lock.h"
#include "view/memo_number.h"

namespace zimvel {
namespace {

constexpr char kScratchFileName[] = "Memox.Bak";

// Copies every line of `from` into `to` except those of memo `number` (counted from 1, title
// line through end line). Title lines are never taken for end lines. False when the file has
// no such memo, or its title is no longer `title`: the file changed since it was shown.
bool CopyAllBut(TextFile& from, TextFile& to, float number, const std::string& title) {
  const std::optional<uint64_t> first = FirstCountMeeting(number);
  // The memos before it go over in one pass; with no memo of that number, every memo does.
  const uint64_t before = first ? *first - 1 : UINT64_MAX;
  if (from.PassMemos(before, {}, &to) < before) return false;
  bool found = false;
  std::string line;
  // Past 16,777,216 the counts after it may meet the same number.
  for (uint64_t counter = *first; CountMeets(counter, number) && !from.AtEnd(); ++counter) {
    from.ReadLineInto(line);
    if (line != title) return false;
    found = true;
    from.SkipRestOfMemo();
  }
  from.CopyRest(to);  // no later count meets it
  return found;
}

// Closes the files and removes the scratch file, unchecked: it carries the data file's
// permission bits, so a read-only one would refuse the erase. Nothing here may hide why the
// rewrite stopped.
void DiscardScratch(FileTable& files) {
  try {
    files.CloseAllFilesUnchecked();
  } catch (...) {
  }
  files.DropFile(kScratchFileName);
}

// The data file without the chosen memo, durable, in the data file's place. It runs whole:
// no handler is entered and no signal ends the program meanwhile, and another program's change
// waits for the lock. False (nothing changed) when the memo is not in the file.
bool RewriteWithout(Program& program) {
  FileTable& files = program.files;
  const std::string& data_file = program.values.data_file_name;
  const WholePass whole(program);
  files.CloseAllFiles();
  const WriterLock lock(program.directory, data_file);
  files.CheckReplaceable(data_file);
  bool scratch_made = false;
  try {
    TextFile& from = files.OpenForReading(data_file);
    TextFile& to = files.OpenScratchForWriting(kScratchFileName, data_file);
    scratch_made = true;
    if (!CopyAllBut(from, to, program.view.chosen_number, program.view.chosen_title)) {
      DiscardScratch(files);
      return false;
    }
    to.Sync();
    files.CloseAllFiles();
    files.ReplaceFile(kScratchFileName, data_file);
  } catch (...) {
    if (scratch_made) DiscardScratch(files);
    throw;
  }
  return true;
}

}  // namespace

void MemoRemoval(Program& program) {
  Console& console = program.console;
  const ProgramValues& values = program.values;
  if (console.FindFile(values.data_file_name).empty()) program.Restart();

  HeaderFrame(program, 7);
  console.SetColour(25, 0);
  console.MoveCursor(10, 28);
  console.WriteText("<< Wait Please >>", true);
  console.SetColour(2, 0);
  if (!RewriteWithout(program)) program.Restart();

  console.MoveCursor(10, 1);
  console.WriteText(values.blank_line, true);
  console.MoveCursor(10, 8);
  console.SetColour(10, 0);
  console.WriteText("Memo { ", false);
  console.WriteText(program.view.chosen_title, false);
  console.WriteText(" } Removed!", true);
  console.Pause(4);
  program.values.keystroke = console.ReadKey();
  program.Restart();
}

}  // namespace zimvel
