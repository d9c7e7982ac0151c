#include "view/memo_removal.h"

#include <string>

#include "shell/frame.h"
#include "shell/whole_pass.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/memo_mark.h"
#include "store/writer_lock.h"
#include "view/memo_number.h"

namespace zimvel {
namespace {

constexpr char kScratchFileName[] = "Memox.Bak";

// Copies every line of `from` into `to` except those of memo `number` (counted from 1, title
// line through end line), and what lies behind a Ctrl-Z as it is. Title lines are never taken
// for end lines. False when the memo of that number is not the one `shown` marks (or a
// further memo the number meets is not titled `title`): the file changed since it was shown.
bool CopyAllBut(TextFile& from, TextFile& to, float number, const std::string& title,
                const MemoMark& shown) {
  const std::optional<uint64_t> first = FirstCountMeeting(number);
  // The memos before it go over in one pass; with no memo of that number, every memo does.
  const uint64_t before = first ? *first - 1 : UINT64_MAX;
  if (from.PassMemos(before, {}, &to) < before) return false;
  bool found = false;
  std::string line;
  // Past 16,777,216 the counts after it may meet the same number.
  for (uint64_t counter = *first; CountMeets(counter, number) && !from.AtEnd(); ++counter) {
    if (!found) {
      if (!HoldsMarkedMemo(from, shown)) return false;
    } else {
      from.ReadLineInto(line);
      if (line != title) return false;
      from.SkipRestOfMemo();
    }
    found = true;
  }
  from.CopyRest(to);  // no later count meets it
  from.CopyTailAsIs(to);
  return found;
}

// Closes the files and removes the scratch file, unchecked: it carries the data file's
// permission bits, so a read-only one would refuse the erase. Nothing here may hide why the
// rewrite stopped.
void DiscardScratch(FileTable& files, const std::string& scratch) {
  try {
    files.CloseAllFilesUnchecked();
  } catch (...) {
  }
  files.DropFile(scratch);
}

// The data file without the chosen memo, durable, in the data file's place (where its link
// leads, when it is one). It runs whole: no handler is entered and no signal ends the program
// meanwhile, and another program's change waits for the lock. False (nothing changed) when the
// memo shown is not in the file as it was shown, or the file was replaced meanwhile.
bool RewriteWithout(Program& program) {
  FileTable& files = program.files;
  ViewState& view = program.view;
  const std::string data_file = LinkTarget(program.directory, program.values.data_file_name);
  const std::string scratch = Beside(data_file, kScratchFileName);
  const WholePass whole(program);
  files.CloseAllFiles();
  const WriterLock lock(program.directory, data_file);
  if (!view.shown_memo) return false;
  files.CheckReplaceable(data_file);
  bool scratch_made = false;
  try {
    TextFile& from = files.OpenForReading(data_file);
    TextFile& to = files.OpenScratchForWriting(scratch, data_file);
    scratch_made = true;
    if (!CopyAllBut(from, to, view.chosen_number, view.chosen_title, *view.shown_memo)) {
      DiscardScratch(files, scratch);
      return false;
    }
    to.Sync();
    files.CloseAllFiles();
    // A program that ignores the lock may have deleted or replaced the file we copied.
    if (!lock.StillNamed()) {
      DiscardScratch(files, scratch);
      return false;
    }
    files.ReplaceFile(scratch, data_file);
  } catch (...) {
    if (scratch_made) DiscardScratch(files, scratch);
    throw;
  }
  view.shown_memo.reset();  // in no file any more: a print asked for it prints nothing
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
  // A print asked for during the rewrite comes after it: the title is kept from it.
  const std::string removed_title = program.view.chosen_title;
  if (!RewriteWithout(program)) program.Restart();

  console.MoveCursor(10, 1);
  console.WriteText(values.blank_line, true);
  console.MoveCursor(10, 8);
  console.SetColour(10, 0);
  console.WriteText("Memo { ", false);
  console.WriteText(removed_title, false);
  console.WriteText(" } Removed!", true);
  console.Pause(4);
  program.values.keystroke = console.ReadKey();
  program.Restart();
}

}  // namespace zimvel
