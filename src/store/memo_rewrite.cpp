// Rewriting the data file through the scratch file, which then takes the data file's place in
// one step.
#include <exception>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/memos.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// Copies every line of `from` into `to` except those of the memos of `chosen` (title line
// through end line). Title lines are never taken for end lines. False when the file has no
// such memo, or its title is no longer `title`: the file changed since it was shown.
bool CopyAllBut(TextFile& from, TextFile& to, MemoCounts chosen, std::string_view title) {
  // The memos before it go over in one pass; with no memo chosen, every memo does.
  const uint64_t before = chosen.Empty() ? UINT64_MAX : chosen.first - 1;
  if (from.PassMemos(before, {}, &to) < before) return false;
  bool found = false;
  std::string line;
  for (uint64_t count = chosen.first; count <= chosen.last && !from.AtEnd(); ++count) {
    from.ReadLineInto(line);
    if (line != title) return false;
    found = true;
    from.SkipRestOfMemo();
  }
  from.CopyRest(to);  // no later count is chosen
  return found;
}

// Closes the files and removes the scratch file, unchecked: it carries the data file's
// permission bits, so a read-only one would refuse the erase. Nothing here may hide why the
// rewrite stopped. (What can fail here is a file operation; a transfer cannot come while the
// rewrite is whole.)
void DiscardScratch(FileTable& files) {
  try {
    files.CloseAllFilesUnchecked();
  } catch (const std::exception&) {
  }
  files.DropFile(kScratchFileName);
}

}  // namespace

bool RewriteWithout(FileTable& files, std::string_view data_file, MemoCounts chosen,
                    std::string_view title, ChangeHost& host) {
  const WholeChange whole(host);
  files.CloseAllFiles();
  const WriterLock lock(files.Dir(), data_file);
  files.CheckReplaceable(data_file);
  bool scratch_made = false;
  try {
    TextFile& from = files.OpenForReading(data_file);
    TextFile& to = files.OpenScratchForWriting(kScratchFileName, data_file);
    scratch_made = true;
    if (!CopyAllBut(from, to, chosen, title)) {
      DiscardScratch(files);
      return false;
    }
    to.Sync();
    files.CloseAllFiles();
    files.ReplaceFile(kScratchFileName, data_file);
  } catch (...) {
    if (scratch_made) DiscardScratch(files);
    throw;  // whatever stopped the rewrite goes on up, the scratch file gone
  }
  return true;
}

}  // namespace zimvel
