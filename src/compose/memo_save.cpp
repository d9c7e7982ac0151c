#include "compose/memo_save.h"

#include "shell/failure.h"
#include "shell/whole_pass.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// The data file opened for the save: appended to when it exists, created when it does not.
struct SaveTarget {
  TextFile& file;
  bool created;
};

SaveTarget OpenDataFile(Program& program, const WriterLock& lock) {
  FileTable& files = program.files;
  const std::string& name = program.values.data_file_name;
  files.CloseAllFiles();
  try {
    files.OpenForReading(name);  // only a probe: does the file exist?
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    // The recovery: no handler is entered until the save goes on drawing.
    program.traps.Suspend();
    files.CloseAllFiles();
    return {files.OpenForWriting(name), true};
  }
  files.CloseAllFiles();
  // The lock made the file when it was missing: then this save is its first memo.
  if (lock.Created()) return {files.OpenForWriting(name), true};
  return {files.OpenForAppending(name), false};
}

// Puts the data file back as it was before this save: cut back, or gone when the save made it.
void Undo(Program& program, SaveTarget& target) {
  try {
    if (target.created) {
      program.files.CloseAllFilesUnchecked();
      program.files.EraseFile(program.values.data_file_name);
    } else {
      target.file.UndoAppend();
    }
  } catch (const Failure&) {
    // The failure that made the save fail is the one to report.
  }
}

// The title and slots 1 to the line count, written out and made durable. Whole or not at all:
// no handler is entered and no signal ends the program while it runs, and a failure puts the
// file back.
void WriteMemo(Program& program, SaveTarget& target) {
  const Composition& memo = program.compose;
  const std::vector<std::string>& lines = program.values.line_table;
  const WholePass whole(program);
  try {
    target.file.WriteLine(memo.memo_title);
    for (int slot = 1; slot <= memo.line_count; ++slot) target.file.WriteLine(lines[slot]);
    target.file.Sync();
    program.files.CloseAllFiles();
    if (target.created) program.files.SyncDirectory();
  } catch (const Failure&) {
    Undo(program, target);
    throw;
  }
}

// Steps 1 to 6 of the save, under the lock that keeps another program's change out: from the
// probe to the closing of the appended file.
void AppendMemo(Program& program) {
  Console& console = program.console;
  const ProgramValues& values = program.values;
  program.files.CloseAllFiles();
  const WriterLock lock(program.directory, values.data_file_name, /*create_missing=*/true);
  SaveTarget target = OpenDataFile(program, lock);
  program.traps.Resume();

  // F4 stays bound on screens with a narrower band (the memo list opened from the composing
  // bar): the bar row must be reachable before the legend is drawn on it.
  console.ResetScrollWindow();
  console.MoveCursor(values.bar_row, 33);
  console.SetColour(28, 0);
  console.WriteText("F4 > Save Memo", true);
  console.SetColour(10, 0);
  WriteMemo(program, target);
}

}  // namespace

void MemoSave(Program& program) {
  Console& console = program.console;
  const ProgramValues& values = program.values;
  // F4 stays bound after F1 and F3 from the composing bar, so it can come while another memo
  // is still being typed: a memo without its end line would swallow the next one saved.
  const Composition& memo = program.compose;
  if (memo.line_count < 1 || !IsEndMark(values.line_table[memo.line_count])) {
    console.WriteText("\a", false);
    program.Restart();
  }
  AppendMemo(program);

  console.MoveCursor(values.bar_row, 1);
  console.WriteText(values.blank_line, true);
  console.MoveCursor(values.bar_row, 12);
  console.SetColour(15, 0);
  console.WriteText("{{ Data Saved In File [ ", false);
  console.SetColour(2, 0);
  console.WriteText(values.data_file_name, false);
  console.SetColour(15, 0);
  console.WriteText(" ]  }}", true);
  console.Pause(4);
  program.values.keystroke = console.ReadKey();
  program.Restart();
}

}  // namespace zimvel
