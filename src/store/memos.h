// What a screen or a command does with the memo file, each a pass or a transaction of its
// own: count and read memos, append memos whole, rewrite the file without one or with one
// replaced. Every one
// closes every open file first; a pass reads with the trap check of each file operation (so a
// handler may be entered between its steps), a transaction runs whole (ChangeHost).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/memo_number.h"
#include "store/merge_plan.h"

namespace zimvel {

class FileTable;
class TextFile;
struct MemoMark;

// The file names the store keeps its memos under, in the program's directory.
inline constexpr std::string_view kDataFileName = "Zimvel.Txt";
// What a rewrite writes into before it takes the data file's place.
inline constexpr std::string_view kScratchFileName = "Memox.Bak";
// Where a data file in the making is built, before it takes its real name whole.
std::string NewFileNameFor(std::string_view data_file);

// One memo as a writer hands it over: its title and its lines, without the end line "**".
struct MemoText {
  std::string title;
  std::vector<std::string> lines;
};

// What a transaction asks of the program that runs it, at its steps. Every member does
// nothing by default: a caller with no screen and no handlers of its own overrides nothing.
class ChangeHost {
 public:
  virtual ~ChangeHost() = default;
  // Right before the first byte is written, nothing held: a screen shows here that it saves.
  // Whatever it throws leaves the data file untouched.
  virtual void BeforeWriting() {}
  // Right before BeforeWriting, each time an append is tried: how many memos the data file
  // held, as every reader counts them (0 for a file the append creates); none when the file
  // could not be read.
  virtual void AppendsAfter(std::optional<uint64_t> /*memos*/) {}
  // Whether AppendsAfter is told the count at all (else none): counting reads every memo,
  // where the append itself needs only where the first Ctrl-Z stands.
  virtual bool CountsMemos() const { return false; }
  // From Suspend to Resume none of the caller's handlers may run; what comes meanwhile waits.
  virtual void SuspendHandlers() {}
  virtual void ResumeHandlers() {}
  // From Begin to End the change runs whole: no handler runs and no signal ends the program;
  // both wait for the end.
  virtual void BeginWhole() {}
  virtual void EndWhole() {}
};

// BeginWhole to EndWhole for as long as it lives.
class WholeChange {
 public:
  explicit WholeChange(ChangeHost& host) : host_(host) { host_.BeginWhole(); }
  ~WholeChange() { host_.EndWhole(); }
  WholeChange(const WholeChange&) = delete;
  WholeChange& operator=(const WholeChange&) = delete;

 private:
  ChangeHost& host_;
};

// --- Passes -------------------------------------------------------------------------------------

// Every memo of the file, in order: hands each title to `on_title` (when given) and returns how
// many there are. A last memo without its end line counts; a file with no byte, or a Ctrl-Z
// first, holds none. "File not found" when there is no file.
uint64_t ReadTitles(FileTable& files, std::string_view data_file,
                    const std::function<void(std::string_view)>& on_title = {});

// The titles of the data file one after another, for a listing that shows them one at a time:
// its memory does not grow with the file. Counts first, then reads each title as it is asked
// for, from a reading of its own that no pass or transaction closes, of the file as it was
// when counted (a file renamed over it meanwhile is not the one listed).
class MemoTitles {
 public:
  // Closes every file, opens the data file and counts its memos as ReadTitles does.
  MemoTitles(FileTable& files, std::string_view data_file);
  ~MemoTitles();
  MemoTitles(const MemoTitles&) = delete;
  MemoTitles& operator=(const MemoTitles&) = delete;

  uint64_t Count() const { return count_; }
  // The next memo's title, memo 1's first; valid until the next call. At most Count() calls.
  std::string_view Next();

 private:
  std::unique_ptr<TextFile> file_;
  uint64_t count_ = 0;
  uint64_t read_ = 0;
  std::string title_;
};

// Where a chosen memo begins: the 1-based position of its title line, and the title.
struct MemoStart {
  uint64_t title_position = 0;  // 1-based; files may pass 4 GiB
  std::string title;
};

// Opens the file at the first memo of `chosen` and reads its title into `start`; the file stays
// open, its next line the memo's first body line, for the caller to read on and close. The
// first memo's title is read whether or not the file has one ("Input past end of file" on an
// empty file). Null, with every file closed, when the file holds no memo of that number.
TextFile* OpenMemo(FileTable& files, std::string_view data_file, MemoCounts chosen,
                   MemoStart& start);

// --- Transactions -------------------------------------------------------------------------------

// Each kind of change has one way of being whole or nothing, and these invariants say what it
// keeps; the code cites them where it keeps them, and each has tests named after it
// (AppendInvariant_I2_..., tests/store). Bytes that "readers" meet are the data file's as any
// program reads it at any moment, a crash or a power cut included.
//
// Append (AppendMemo, AppendMemos, AppendGatheredMemos, onto a data file that exists;
// store/memo_append.cpp, store/rollback_record.*):
//   I1  Every step from the first look at the file's end to the removal of the record runs under
//       the writers' lock on the file the name leads to; a rollback record an earlier program
//       left is rolled back under it before anything is read.
//   I2  No byte of the data file changes before its rollback record is durable (the record and
//       its directory synced): the file's identity, old size, where the append writes, the bytes
//       it overwrites there, and the end and checksum of the whole appended text.
//   I3  The appended text (what completes the last memo, then every new memo) goes in one write
//       at the write start, after the old tail is cut to where it will end (only when that tail
//       is longer); until that write, readers meet the old memos, the Ctrl-Z still ending them.
//   I4  The record is removed only after the data file is synced, and that removal is synced.
//   I5  One roll-back: an append that fails here after its record was written and one a crash
//       left are put back by the same code from the same record (RollBack): the overwritten
//       bytes written back at the write start, the file cut to its old size and synced, then the
//       record removed. A failure before the record leaves the file untouched and the text
//       unwritten; a roll-back that fails leaves the record for the next lock.
//   I6  The next lock keeps an append that landed whole (the file ends with exactly the recorded
//       text: its save may have been reported) and takes back any other; a failure here takes
//       back even a whole one, for its caller reports that nothing changed.
//   I7  A record rolls back only the file it was made for (its device and inode, the bytes before
//       the write start, its own checksum whole), and only while the name leads to that file;
//       any other record is removed, the file left.
//   I8  The new memos are listed last, after every memo readers met before: what completes the
//       file's last line and memo goes first, and a file whose first Ctrl-Z lies far from its
//       end is refused before anything is written.
//   I9  A record is believed only when it is a plain file, opened without following a link,
//       owned by the user who runs the program or by the data file's owner, and made for that
//       file (I7); and it is rolled back only when this user may then remove it (else the change
//       is refused, nothing written). Nothing is written from whatever else has its name: a
//       link, a pipe, a socket or a device is removed unopened, another user's file unread and
//       any record that does not hold removed, where this user may (else left, and believed by
//       no reader); a directory there refuses the append, which needs the name.
//   I10 Readers take no lock. While a record I9 believes names the data file, every pass reads
//       the file as the next lock would leave it: the bytes before the write start, then the
//       bytes the record put aside, up to the old size (the whole append when it landed whole).
//       Without one, a pass reads the file up to the size it had when it looked. The look is
//       one lookup of the record's name per pass (where a link leads, when the name is one).
//   I11 Where the folder takes no new file (no write permission, a read-only file system, an
//       unremovable file of another user's under the name), the append goes without the record
//       beside the file: a failure here is still put back from the record held in the program,
//       but a crash or kill mid-write may leave the last memo torn, and readers may meet part
//       of the write while it lands.
//
// Creation (the same calls with no data file; store/memo_append.cpp). It does not take the
// append's steps: made first and appended to, the data file would be met empty by a reader, and
// left empty by a crash or a roll-back, where there was none. It takes the rewrite's instead:
//   I1  The text is built under NewFileNameFor(data_file), made fresh and locked: a leftover
//       there is removed, another program's file in the making waited for.
//   I2  That file is synced before it takes the data file's name, in one rename that never
//       replaces: readers meet no data file or the whole new one; when another program made a
//       data file meanwhile, the memos are appended to that instead (Append I1-I8).
//   I3  A failure leaves no data file and no file in the making: a directory sync refused after
//       the rename takes the rename back.
//
// Rewrite (RewriteWithout, ReplaceMemo; store/memo_rewrite.cpp):
//   I1  It runs under the writers' lock on the file the name leads to (a rollback record rolled
//       back first); a data file its owner made read-only is refused before anything is made.
//   I2  The data file itself is never written: the new text goes into the scratch file beside it,
//       made afresh (whatever was there removed, never written through) with the data file's
//       owner, attributes and mode bits.
//   I3  It acts on the very memo shown: the memo's mark is checked where the copy reaches it, and
//       anything else leaves the data file as it is. The memos before it are counted, or, in the
//       very file marked, copied unread when the mark found them as lines a copy keeps.
//   I4  The scratch file is synced, renamed over the data file in one step, and the directory
//       synced: readers meet the whole old file or the whole new one, at every moment.
//   I5  It renames only while the name still leads to the file it locked and copied.
//   I6  Every failure and every refusal removes the scratch file.
//
// Deletion (EraseDataFile):
//   I1  It runs under the writers' lock on the file the name leads to, so a change in another
//       program finishes first.
//   I2  One unlink of the name: a symbolic link loses only the link, and a data file its owner
//       made read-only is refused and stays.

// Appends a memo, `title` and then `lines` (its last line the end line "**"), to the data
// file, whole or not at all: under the writers' lock, in one write, and a failure part-way
// puts the file back as it was, byte for byte. A missing data file is built whole under
// NewFileNameFor(data_file) and then given its name, so no reader ever meets it half-made;
// when another program makes the data file meanwhile, the memo is appended to that instead.
void AppendMemo(FileTable& files, std::string_view data_file, std::string_view title,
                std::span<const std::string> lines, ChangeHost& host);

// Appends `memos` in order after the file's last memo, as AppendMemo does for one: in one write,
// whole or not at all, under the writers' lock, durable on return, the data file built whole
// when missing. Each memo: title CR LF, each line CR LF, "**" CR LF. No memo: nothing changes.
// The caller has checked the lines: none holds a CR, LF, NUL or Ctrl-Z, none is exactly "**".
void AppendMemos(FileTable& files, std::string_view data_file, std::span<const MemoText> memos,
                 ChangeHost& host);

// Memos gathered ahead of one append as the file will hold them, each written as AppendMemos
// writes a memo, and held only so: what a long import holds until its one write. The gatherer
// has checked every line as AppendMemos asks.
class GatheredMemos {
 public:
  void Add(const MemoText& memo);
  uint64_t Count() const { return count_; }
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  uint64_t count_ = 0;
};

// AppendMemos for the memos gathered: the same transaction, their bytes in its one write.
void AppendGatheredMemos(FileTable& files, std::string_view data_file, const GatheredMemos& memos,
                         ChangeHost& host);

// Rewrites the data file without the memos of `chosen` (a memo from its title line through its
// end line), through the scratch file: copied, made durable, then put in the data file's place
// in one step, so the file is at every moment the whole old one or the whole new one. Under the
// writers' lock, whole. False, with nothing changed, when the file holds no such memo or its
// title is no longer `title`, or, with `shown`, its first memo is not the very memo marked
// when it was shown (MarkMemo): the file changed since. False too when a program that ignores
// the lock deleted or replaced the file meanwhile. A data file that is a symbolic link is
// rewritten where it leads (the scratch file beside it), and what follows the first Ctrl-Z is
// kept as it is.
bool RewriteWithout(FileTable& files, std::string_view name, MemoCounts chosen,
                    std::string_view title, ChangeHost& host, const MemoMark* shown = nullptr);

// Rewrites the data file with memo `number` (1-based) replaced by `replacement` (written as
// AppendMemos writes a memo), every other line copied as RewriteWithout copies it, through the
// same scratch copy, sync, rename and directory sync, under the lock, whole. False, with nothing
// changed, when memo `number` is not the memo `shown` marks (MarkMemo) at the same place with the
// same lines: the file changed before it or in it since it was read. A memo added after it does
// not refuse the edit, nor does a later memo removed (which gives the name a new file); a last
// memo left without its end line is completed by an append, which does. False too when a
// program that ignores the lock deleted or replaced the file meanwhile.
bool ReplaceMemo(FileTable& files, std::string_view name, uint64_t number, const MemoMark& shown,
                 const MemoText& replacement, ChangeHost& host);

// Deletes the data file under the writers' lock, whole, so that a removal or save in another
// program finishes first instead of putting the file back after it. A data file that is a
// symbolic link loses the link only: the memos where it leads stay there.
void EraseDataFile(FileTable& files, std::string_view name, ChangeHost& host);

// --- Merging ------------------------------------------------------------------------------------

// A stretch of a merge's result that the merge decided on: memos `first` to `last` (numbers in
// the result, from 1), the title of the first as read.
struct MergedStretch {
  MergeNote::Kind kind = MergeNote::Kind::kKeptBoth;
  uint64_t first = 0;
  uint64_t last = 0;
  std::string title;
};

struct MergeOutcome {
  bool merged = false;  // false: OURS was deleted or replaced meanwhile, and is left alone
  uint64_t memos = 0;   // in the result
  std::vector<MergedStretch> stretches;
  bool tails_differ = false;  // both sides changed what follows the first Ctrl-Z: OURS' kept
};

// Merges the memo files THEIRS (and, three-way, BASE) into OURS, memo by memo, and writes the
// result over OURS as a rewrite does (RewriteThrough: a scratch file beside OURS named after
// it, synced, renamed over it, under the writers' lock on OURS, whole). Each file is read as the
// screens read it (store/memo_sides.h): a memo is its bytes as the file holds them, compared
// whole, and the plan is PlanThreeWay's (with `base`) or PlanUnion's (without). The result holds
// each memo's bytes as they stand in the side it comes from; only a memo that did not end with
// a whole end line and now has a memo after it gets what completes it (FinishBefore). Whatever
// follows the first Ctrl-Z is taken as it is from one side: the side that changed it from base,
// else OURS' (two-way: OURS', or THEIRS' when OURS has none). Names are taken relative to the
// file table's directory; `failing` names the file at hand when a Failure goes up. Memory: a
// MemoSpan a memo of each file, and what AlignSequences needs; no memo's text is held.
MergeOutcome MergeMemoFiles(FileTable& files, const std::string* base, const std::string& ours,
                            const std::string& theirs, ChangeHost& host, std::string& failing);

}  // namespace zimvel
