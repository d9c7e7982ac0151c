// Rewriting the data file through the scratch file, which then takes the data file's place in
// one step.
#include "store/memo_rewrite.h"

#include <exception>
#include <functional>

#include "base/failure.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/memo_mark.h"
#include "store/memo_text.h"
#include "store/memos.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// The memos before memo `number`, marked as `shown`, copied into `to` as they stand, by the
// system and unread, and `from` moved on to the marked memo: when `from` is the very file marked
// and still holds the memo's bytes, and those memos were read as lines a copy passes on as they
// stand. A file stays the same file only while it is appended to (a rewrite gives the name a
// new one), so the bytes before the memo are still those read. False, with nothing done,
// otherwise: the memos before it are to be counted.
bool CopiedUpToMarked(TextFile& from, TextFile& to, uint64_t number, const MemoMark& shown) {
  if (!shown.copied_as_is_before || shown.number != number || shown.start < 1 ||
      !IsMarkedFile(from, shown) || from.SizeAtOpen() + 1 < shown.end) {
    return false;
  }
  to.CopyBytes(from.Descriptor(), 0, shown.start - 1);
  from.SeekTo(shown.start);
  return true;
}

// Copies every line of `from` into `to` except those of the memos of `chosen` (title line
// through end line), and what lies behind a Ctrl-Z as it is. Title lines are never taken for
// end lines. With `shown`, the memos before it may go over unread (CopiedUpToMarked). False when
// the file has no such memo, or its title is no longer `title`, or its first memo is not the one
// `shown` marks: the file changed since it was shown.
bool CopyAllBut(TextFile& from, TextFile& to, MemoCounts chosen, std::string_view title,
                const MemoMark* shown) {
  // The memos before it go over in one pass; with no memo chosen, every memo does.
  const uint64_t before = chosen.Empty() ? UINT64_MAX : chosen.first - 1;
  if ((shown == nullptr || chosen.Empty() || !CopiedUpToMarked(from, to, chosen.first, *shown)) &&
      from.PassMemos(before, {}, &to) < before) {
    return false;
  }
  bool found = false;
  std::string line;
  for (uint64_t count = chosen.first; count <= chosen.last && !from.AtEnd(); ++count) {
    if (!found && shown != nullptr) {
      if (!HoldsMarkedMemo(from, *shown)) return false;
    } else {
      from.ReadLineInto(line);
      if (line != title) return false;
      from.SkipRestOfMemo();
    }
    found = true;
  }
  from.CopyRest(to);  // no later count is chosen
  from.CopyTailAsIs(to);
  return found;
}

// Copies every line of `from` into `to` with memo `number` replaced by `replacement`, and what
// lies behind a Ctrl-Z as it is. False when memo `number` is not the one `shown` marks, where it
// was marked, line for line.
bool CopyReplacing(TextFile& from, TextFile& to, uint64_t number, const MemoMark& shown,
                   const MemoText& replacement) {
  if (number == 0) return false;
  if (!CopiedUpToMarked(from, to, number, shown) &&
      from.PassMemos(number - 1, {}, &to) < number - 1) {
    return false;
  }
  if (!HoldsMarkedLines(from, shown)) return false;
  WriteMemoText(replacement, to);
  from.CopyRest(to);
  from.CopyTailAsIs(to);
  return true;
}

// Closes the files and removes the scratch file, unchecked: it carries the data file's
// permission bits, so a read-only one would refuse the erase. Nothing here may hide why the
// rewrite stopped. (What can fail here is a file operation; a transfer cannot come while the
// rewrite is whole.)
void DiscardScratch(FileTable& files, const std::string& scratch) {
  try {
    files.CloseAllFilesUnchecked();
  } catch (const std::exception&) {
  }
  files.DropFile(scratch);
}

}  // namespace

bool RewriteThrough(FileTable& files, std::string_view name, std::string_view scratch_leaf,
                    ChangeHost& host, const RewriteCopy& copy) {
  const WholeChange whole(host);
  files.CloseAllFiles();
  // A data file that is a symbolic link is rewritten where it leads; the link stays.
  const std::string data_file = LinkTarget(files.Dir(), name);
  const std::string scratch = Beside(data_file, scratch_leaf);
  const WriterLock lock(files.Dir(), data_file);
  files.CheckReplaceable(data_file);
  bool scratch_made = false;
  try {
    TextFile& from = files.OpenForReading(data_file);
    // Cleared from here on, even if its opening fails after making it (memory refused for its
    // table entry): under the lock, the name is ours.
    scratch_made = true;
    TextFile& to = files.OpenScratchForWriting(scratch, data_file);
    if (!copy(from, to)) {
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
    throw;  // whatever stopped the rewrite goes on up, the scratch file gone
  }
  return true;
}

bool RewriteWithout(FileTable& files, std::string_view name, MemoCounts chosen,
                    std::string_view title, ChangeHost& host, const MemoMark* shown) {
  return RewriteThrough(files, name, kScratchFileName, host, [&](TextFile& from, TextFile& to) {
    return CopyAllBut(from, to, chosen, title, shown);
  });
}

bool ReplaceMemo(FileTable& files, std::string_view name, uint64_t number, const MemoMark& shown,
                 const MemoText& replacement, ChangeHost& host) {
  return RewriteThrough(files, name, kScratchFileName, host, [&](TextFile& from, TextFile& to) {
    return CopyReplacing(from, to, number, shown, replacement);
  });
}

void EraseDataFile(FileTable& files, std::string_view name, ChangeHost& host) {
  const WholeChange whole(host);
  files.CloseAllFiles();
  const WriterLock lock(files.Dir(), LinkTarget(files.Dir(), name));
  files.EraseFile(name);
}

}  // namespace zimvel
