// One open memo file: lines of bytes ending CR LF, read through a large buffer or written
// behind one, and the passes' scans over it. Each job has a part of its own: reading lines
// (LineReader), writing and the append's one write (TextWriter), copying what a scan passes
// over into another file (RunCopy); this class holds the scans and the checks every operation
// makes. Positions are 1-based byte numbers, as the memo list records them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/clean_lines.h"
#include "store/line_reader.h"
#include "store/operation_check.h"
#include "store/run_copy.h"
#include "store/text_writer.h"

namespace zimvel {

enum class FileMode { kReading, kWriting, kAppending };

class TextFile;

// One memo's lines as TextFile::ReadMemos hands them on: the title, then each body line, the
// end line left out. A line given is valid until the next call to Next.
class MemoLines {
 public:
  // The next line into `line`; false after the last, at the end line or the end of the file.
  bool Next(std::string_view& line);
  // Every line of the memo but its end line, as the file holds them (each ending CR LF), when
  // all of them are plain lines (no NUL, Ctrl-Z, or CR or LF of their own); else nothing. The
  // TextFile::kTitleSlack bytes past them are readable too.
  std::string_view Plain() const {
    return plain_ ? std::string_view(begin_, static_cast<size_t>(end_ - begin_)) : "";
  }
  bool IsPlain() const { return plain_; }
  // After Next has said false: the memo ended with its end line, not with the file.
  bool Closed() const { return closed_; }

 private:
  friend class TextFile;
  explicit MemoLines(TextFile& file) : file_(file) {}
  TextFile& file_;
  bool plain_ = false;
  const char* begin_ = nullptr;  // plain: the title, the next line, and the end line
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  bool title_read_ = false;  // otherwise: read line by line
  bool done_ = false;
  bool closed_ = false;
};

// Where a pass hands on the titles of the memos it passes, in order, each with
// TextFile::kTitleSlack bytes past it readable (for copies of a fixed size).
class TitleSink {
 public:
  virtual ~TitleSink() = default;
  virtual void Title(std::string_view title) = 0;
  // The titles of memos a sweep passed in `bytes`, where `memos` says: as many calls to Title,
  // unless a sink takes them faster together.
  virtual void Titles(const char* bytes, std::span<const MemoAt> memos) {
    for (const MemoAt& memo : memos) Title(std::string_view(bytes + memo.start, memo.title_length));
  }
};

class TextFile {
 public:
  // Bytes a read asks for (LineReader::kReadSize).
  static constexpr size_t kReadSize = LineReader::kReadSize;

  // Takes over `fd`. Writing starts at byte `write_start` (0-based); `before_each` runs
  // first in every operation that reads, writes or moves, and must outlive the file.
  TextFile(int fd, FileMode mode, uint64_t size_at_open, uint64_t write_start,
           const OperationCheck& before_each);
  // Closes without reporting: buffered text is written out as far as it goes.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // The name its failures give on standard error.
  void SetName(std::string name) { name_ = std::move(name); }
  // The open descriptor, for questions about the file itself (which file it is).
  int Descriptor() const { return fd_; }
  uint64_t SizeAtOpen() const { return out_.SizeAtOpen(); }
  // Where the first line written since opening went (0-based): past the old text when
  // appending, 0 otherwise. A failed save is put back from there.
  uint64_t WriteStart() const { return out_.WriteStart(); }

  // --- Reading --------------------------------------------------------------------------------
  // Reads the file's bytes up to `end` (0-based), then `tail` after them (LineReader::Bound):
  // the file as readers are to take it (see ViewForReaders).
  void BoundReading(uint64_t end, std::string tail) { in_.Bound(end, std::move(tail)); }
  // The next line without its line end; Failure "Input past end of file" when no byte is left.
  std::string ReadLine();
  // The same into `line`, reusing its storage (for long scans).
  void ReadLineInto(std::string& line);
  // No byte is left before the physical end or a Ctrl-Z.
  bool AtEnd();
  // Memo by memo from here, the start of a title line, as a pass reading line by line takes
  // them: the title, then every line through the next end line ("**") or to the end of the
  // file; a title is never taken for an end line. Passes at most `count` memos and returns
  // how many it passed, a last one cut short by the end of the file among them. `on_title`
  // (when given) receives each title, with kTitleSlack bytes past it readable too (for copies
  // of a fixed size); `copy_to` (when given) every line passed, as its WriteLine would write
  // it (but a last line ending in a LF, written as it stands, which reads back the same). One
  // operation, however many memos it passes.
  static constexpr size_t kTitleSlack = 64;
  uint64_t PassMemos(uint64_t count, const std::function<void(std::string_view)>& on_title = {},
                     TextFile* copy_to = nullptr);
  // Every memo from here as PassMemos passes them, each title to `titles`.
  uint64_t PassTitles(TitleSink& titles);
  // Where the title of the last memo PassMemos passed began (0-based).
  uint64_t LastMemoStart() const { return last_memo_start_; }
  // Memo by memo from here, as PassMemos takes them: `on_memo` reads each memo's lines from
  // the MemoLines it is given, as many as it wants (the rest are passed over). Returns how many
  // memos it passed. One operation. With `stop_at`, stops before the first memo that starts
  // at or past that byte (0-based).
  uint64_t ReadMemos(const std::function<void(MemoLines&)>& on_memo, uint64_t stop_at = UINT64_MAX);
  // The same, but the clean memos lying whole in the buffer (plain lines, as MemoLines::Plain
  // tells) are handed on together, in one sweep: `on_clean` gets their bytes as the file holds
  // them (each memo's title, lines and end line, each line ending CR LF, and kTitleSlack bytes
  // past them readable), how many they are and, with `places`, where each starts and how long
  // its title is and the marks of the blocks they lie in, from the same sweep (else null).
  // Every other memo goes to `on_memo` as ReadMemos hands it on.
  struct CleanRun {
    std::string_view bytes;
    uint64_t memos;
    const MemoAt* memos_at;
    const BlockMarks* marks;  // blocks of 64 bytes from the run's first
  };
  uint64_t ReadMemoRuns(const std::function<void(const CleanRun&)>& on_clean,
                        const std::function<void(MemoLines&)>& on_memo, bool places = false);
  // The same, handing on only the memos whose lines may hold `text`, each with its number
  // (counted from 1 here): a memo of plain lines that holds it in none is passed over unseen.
  // `text` holds no CR or LF, so it cannot reach across a line end; it is looked for in the
  // buffer a block at a time, ahead of the memos, as grep looks for it.
  uint64_t ReadMemosHolding(std::string_view text,
                            const std::function<void(uint64_t, MemoLines&)>& on_memo);
  // The rest of a memo whose title was just read: on through its end line, or to the end of
  // the file. One operation.
  void SkipRestOfMemo();
  // Every line from here to the end of the file, written to `to` as PassMemos copies them.
  // One operation.
  void CopyRest(TextFile& to);
  // At a Ctrl-Z that ends the reading: every byte from here to the physical end, written to
  // `to` as it is. Whatever lies behind the Ctrl-Z is no reader's to drop; a tail of nothing
  // but Ctrl-Z bytes holds nothing and is not copied. One operation.
  void CopyTailAsIs(TextFile& to);
  // The 1-based position of the next byte ReadLine takes; 64 bits, as files may be larger than
  // 4 GiB.
  uint64_t LinePosition() const { return BytesConsumed() + 1; }
  // The same, 0-based.
  uint64_t BytesConsumed() const { return in_.Consumed(); }
  // Up to which byte (0-based) the file, from its first byte, was read as lines a copy passes
  // on as they stand (LineReader::AsWrittenThrough).
  uint64_t AsWrittenThrough() const { return in_.AsWrittenThrough(); }
  // The next ReadLine starts at byte `position`; Failure "Bad record number" below 1.
  void SeekTo(uint64_t position);
  // No byte at or past `end` (0-based) is read: for this reading the file ends there.
  void ReadNoFurtherThan(uint64_t end) { in_.ReadNoFurtherThan(end); }

  // --- Writing --------------------------------------------------------------------------------
  // `text` then CR LF, kept whole on one line; buffered until Flush or the buffer fills.
  void WriteLine(std::string_view text);
  // Writes out the buffered text; Failure (Disk full, ...) when the system refuses. Text that
  // could not be written is dropped so the failure is reported once.
  void Flush();
  // `bytes` as they are, after the text written so far.
  void WriteBytes(std::string_view bytes);
  // `count` bytes of the open file `source` from byte `offset` (0-based), as they are, after
  // the text written so far: a short run read into the buffered text, a long one copied from
  // file to file (TextWriter::CopyFrom).
  void CopyBytes(int source, uint64_t offset, uint64_t count);
  // Flushes, then makes the file's contents durable.
  void Sync();
  // Cuts the file to `size` bytes, dropping text not yet written; later lines go after it.
  void TruncateTo(uint64_t size);
  // Appending: drops the text waiting for the one write, so that nothing of it reaches the
  // file later (an append that failed before its write). What was written is put back by the
  // append's rollback record, not here.
  void DropUnwritten() { out_.DropUnwritten(); }
  void KeepCutOff(std::string bytes) { out_.KeepCutOff(std::move(bytes)); }
  // Appending: how many memos the file held when opened, as every reader counts them, from
  // the look its opening took at every byte; none when it could not be read.
  void KeepMemosBefore(std::optional<uint64_t> memos) { memos_before_ = memos; }
  std::optional<uint64_t> MemosBefore() const { return memos_before_; }
  // Appending: `bytes` go out first, in the same write as the lines that follow, and are
  // taken back with them.
  void WriteFirst(std::string_view bytes) { out_.Pend(bytes.data(), bytes.size()); }
  // Appending: the old bytes the new text goes over (a Ctrl-Z and what followed it).
  const std::string& CutOff() const { return out_.CutOff(); }
  // Appending: the text written since opening that waits for the one write which puts it at
  // WriteStart() (appended text waits whole until Flush or Sync).
  std::string_view PendingText() const { return out_.PendingText(); }

  // Flushes and closes, the file closed even when the flush fails (then the failure is
  // thrown). Every other operation is invalid after it.
  void Close();

 private:
  friend class MemoLines;
  // PassMemos and PassTitles: `titles` and `copy_to` when not null.
  uint64_t Pass(uint64_t count, TitleSink* titles, TextFile* copy_to);
  // Reads on through the next end line, or to the end of the file, copying every line to `to`
  // when it is not null.
  void PassEndLine(TextFile* to);
  // One memo as ReadMemos takes it: `plain` when it lies whole in the buffer with plain lines.
  void HandOn(MemoLines& lines, const CleanLines& clean, const std::function<void()>& on_memo);
  // Room for the places of the memos a sweep of [begin, end) may find.
  MemoAt* MemoPlaces(const char* begin, const char* end);
  // Room for the marks of the blocks of such a sweep.
  BlockMarks* MarksRoom(const char* begin, const char* end);
  // Reading a file opened for writing, or the reverse, is a mistake in the program.
  void RequireReading() const {
    if (fd_ < 0 || mode_ != FileMode::kReading) [[unlikely]]
      RefuseMode("reading");
  }
  void RequireWriting() const {
    if (fd_ < 0 || mode_ == FileMode::kReading) [[unlikely]]
      RefuseMode("writing");
  }
  [[noreturn]] void RefuseMode(const char* wanted) const;

  int fd_;
  FileMode mode_;
  const OperationCheck& before_each_;
  std::string name_;
  LineReader in_;
  TextWriter out_;
  RunCopy copy_;  // from in_ into another file's out_
  // The passes' line for what they read line by line, and where the last memo passed began.
  std::string line_;
  std::unique_ptr<MemoAt[]> memos_at_;  // the sweep's titles
  size_t memos_at_room_ = 0;
  std::unique_ptr<BlockMarks[]> marks_;  // and its marks, when asked for
  size_t marks_room_ = 0;
  uint64_t last_memo_start_ = 0;
  std::optional<uint64_t> memos_before_;
};

}  // namespace zimvel
