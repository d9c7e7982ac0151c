#include "compose/memo_save.h"

#include <optional>
#include <string>
#include <vector>

#include "shell/failure.h"
#include "shell/whole_pass.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/rollback_record.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// A data file in the making is built under this name, then takes its real one whole: readers
// and a program killed half-way see no data file or the whole new one, never an empty one.
std::string NewFileName(const std::string& data_file) {
  const size_t slash = data_file.rfind('/');
  const std::string leaf = slash == std::string::npos ? data_file : data_file.substr(slash + 1);
  return Beside(data_file, "." + leaf + ".new");
}

// Does the data file exist?
bool Exists(FileTable& files, const std::string& name) {
  try {
    files.OpenForReading(name);
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    return false;
  }
  files.CloseAllFiles();
  return true;
}

void ShowSaving(Program& program) {
  Console& console = program.console;
  // F4 stays bound on screens with a narrower band (the memo list opened from the composing
  // bar): the bar row must be reachable before the legend is drawn on it.
  console.ResetScrollWindow();
  console.MoveCursor(program.values.bar_row, 33);
  console.SetColour(28, 0);
  console.WriteText("F4 > Save Memo", true);
  console.SetColour(10, 0);
}

// The title and slots 1 to the line count, written out and made durable.
void WriteMemo(const Program& program, TextFile& file) {
  const Composition& memo = program.compose;
  const std::vector<std::string>& lines = program.values.line_table;
  file.WriteLine(memo.memo_title);
  for (int slot = 1; slot <= memo.line_count; ++slot) file.WriteLine(lines[slot]);
  file.Sync();
}

// The memo appended to the data file, under the lock that keeps another program's change
// out. Whole or not at all: no handler is entered and no signal ends the program while it is
// written, and a failure puts the file back as it was. False, with nothing done, when there
// is no data file.
bool AppendToDataFile(Program& program, const std::string& name) {
  FileTable& files = program.files;
  files.CloseAllFiles();
  // Taking the lock is the probe: it opens the data file, or finds there is none.
  std::optional<WriterLock> lock;
  try {
    lock.emplace(program.directory, name);
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    return false;
  }
  TextFile& file = files.OpenForAppending(name);
  ShowSaving(program);
  const WholePass whole(program);
  WriteRollbackRecord(program.directory, name, file.Descriptor(), file.SizeAtOpen(),
                      file.WriteStart(), file.CutOff());
  try {
    WriteMemo(program, file);
    files.CloseAllFiles();
  } catch (const Failure&) {
    try {
      file.UndoAppend();
      DropRollbackRecord(program.directory, name);
    } catch (const Failure&) {
      // The failure that made the save fail is the one to report; the record, when left,
      // has the next program put the file back.
    }
    throw;
  }
  try {
    DropRollbackRecord(program.directory, name);
  } catch (const Failure&) {
    // The memo is in the file and durable, which is what the user is told; only a crash
    // before the record's removal is durable could bring the record back.
  }
  return true;
}

// A data file holding just the memo, built under a name of its own and then given the data
// file's name. False, with nothing done, when another program made the data file first.
bool CreateDataFile(Program& program, const std::string& name) {
  FileTable& files = program.files;
  const std::string new_name = NewFileName(name);
  // The recovery from the probe's "File not found": no handler is entered until the save
  // goes on drawing.
  program.traps.Suspend();
  files.CloseAllFiles();
  const WriterLock lock(program.directory, new_name, WriterLock::FreshFile{});
  const auto discard = [&] {
    files.CloseAllFilesUnchecked();
    files.DropFile(new_name);  // ours: it is locked
  };
  if (Exists(files, name)) {
    discard();
    program.traps.Resume();
    return false;
  }
  TextFile& file = files.OpenLockedForWriting(lock);
  program.traps.Resume();
  ShowSaving(program);
  const WholePass whole(program);
  try {
    WriteMemo(program, file);
    files.CloseAllFiles();
    files.PlaceNewFile(new_name, name);
  } catch (const Failure& failure) {
    discard();
    if (failure.Code() == static_cast<int>(FailureCode::kFileAlreadyExists)) return false;
    throw;
  }
  return true;
}

// Steps 1 to 6 of the save: from the probe to the closing of the written file. Appending and
// creating each give way when another program changes whether the data file exists. A data
// file that is a symbolic link is saved into where it leads; the link stays.
void SaveMemo(Program& program) {
  for (;;) {
    const std::string target = LinkTarget(program.directory, program.values.data_file_name);
    if (AppendToDataFile(program, target) || CreateDataFile(program, target)) return;
  }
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
  SaveMemo(program);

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
