#include "store/text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "store/clean_lines.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/read_at.h"
#include "store/text_search.h"

namespace zimvel {

TextFile::TextFile(int fd, FileMode mode, uint64_t size_at_open, uint64_t write_start,
                   const OperationCheck& before_each)
    : fd_(fd),
      mode_(mode),
      before_each_(before_each),
      in_(fd, name_, [this] { copy_.BeforeBufferMoves(); }),
      out_(fd, mode == FileMode::kAppending, size_at_open, write_start, before_each, name_),
      copy_(fd, in_) {}

TextFile::~TextFile() {
  if (fd_ < 0) return;
  // Written out without the trap check: no handler may be entered from a destructor.
  try {
    out_.Flush();
  } catch (const std::exception&) {
    // Nobody is left to tell; Close is the way to hear about it.
  }
  ::close(fd_);
}

// --- Reading ----------------------------------------------------------------------------------

std::string TextFile::ReadLine() {
  std::string line;
  ReadLineInto(line);
  return line;
}

void TextFile::ReadLineInto(std::string& line) {
  before_each_();
  RequireReading();
  in_.TakeLine(line);
}

// --- The passes' scans ------------------------------------------------------------------------

namespace {

// The titles to a function, one at a time.
class TitleFunction : public TitleSink {
 public:
  explicit TitleFunction(const std::function<void(std::string_view)>& on_title)
      : on_title_(on_title) {}
  void Title(std::string_view title) override { on_title_(title); }

 private:
  const std::function<void(std::string_view)>& on_title_;
};

}  // namespace

uint64_t TextFile::PassMemos(uint64_t count, const std::function<void(std::string_view)>& on_title,
                             TextFile* copy_to) {
  TitleFunction titles(on_title);
  return Pass(count, on_title ? &titles : nullptr, copy_to);
}

uint64_t TextFile::PassTitles(TitleSink& titles) {
  return Pass(UINT64_MAX, &titles, nullptr);
}

uint64_t TextFile::Pass(uint64_t count, TitleSink* titles, TextFile* copy_to) {
  before_each_();
  RequireReading();
  if (copy_to != nullptr) copy_to->RequireWriting();
  copy_.Forget();  // a run left by a copy that failed part-way goes nowhere
  uint64_t passed = 0;
  for (; passed < count && in_.PeekByte() >= 0; ++passed) {
    // The clean memos lying whole in the buffer, the common case, are taken in one sweep...
    const char* memos = in_.Here();
    MemoAt* const at = titles != nullptr ? MemoPlaces(memos, in_.End()) : nullptr;
    if (const CleanMemos clean = ScanCleanMemos(memos, in_.End(), count - passed, at);
        clean.memos > 0) {
      if (titles != nullptr) titles->Titles(memos, {at, clean.memos});
      last_memo_start_ = BytesConsumed() + clean.last_start;
      if (copy_to != nullptr) copy_.PassOn(copy_to->out_, memos, clean.length);
      in_.Skip(clean.length);
      passed += clean.memos - 1;
      continue;
    }
    last_memo_start_ = BytesConsumed();
    // ...any other line by line from its title.
    const uint64_t title_start = BytesConsumed();
    in_.TakeLine(line_);
    if (titles != nullptr) {
      // The slack the sink may read past the title goes after it where it lies: a long title
      // is held once, not copied.
      const size_t title_size = line_.size();
      line_.append(kTitleSlack, '\0');
      titles->Title(std::string_view(line_.data(), title_size));
      line_.resize(title_size);
    }
    if (copy_to != nullptr) copy_.PassOnLine(copy_to->out_, title_start, line_);
    PassEndLine(copy_to);
  }
  copy_.HandOn();
  return passed;
}

uint64_t TextFile::ReadMemos(const std::function<void(MemoLines&)>& on_memo, uint64_t stop_at) {
  before_each_();
  RequireReading();
  uint64_t passed = 0;
  for (; in_.PeekByte() >= 0 && BytesConsumed() < stop_at; ++passed) {
    MemoLines lines(*this);
    const CleanLines clean = ScanCleanLines(in_.Here(), in_.End(), StopAt::kEndLinePastTitle);
    HandOn(lines, clean, [&] { on_memo(lines); });
  }
  return passed;
}

namespace {

// At least `wanted` entries in `room`, which holds `size` of them: grown when fewer. Left
// unwritten: a sweep writes only the entries of what it finds, a few pages of the room that the
// shortest memos could take.
template <typename Entry>
Entry* Room(std::unique_ptr<Entry[]>& room, size_t& size, size_t wanted) {
  if (size < wanted) {
    room = std::make_unique_for_overwrite<Entry[]>(wanted);
    size = wanted;
  }
  return room.get();
}

// With places, a sweep takes at most so many bytes of the buffer (ReadMemoRuns).
constexpr ptrdiff_t kPlacesSpan = ptrdiff_t{64} << 10;

}  // namespace

MemoAt* TextFile::MemoPlaces(const char* begin, const char* end) {
  return Room(memos_at_, memos_at_room_, MemosAtRoom(static_cast<size_t>(end - begin)));
}

BlockMarks* TextFile::MarksRoom(const char* begin, const char* end) {
  return Room(marks_, marks_room_, BlockMarksRoom(static_cast<size_t>(end - begin)));
}

uint64_t TextFile::ReadMemoRuns(const std::function<void(const CleanRun&)>& on_clean,
                                const std::function<void(MemoLines&)>& on_memo, bool places) {
  before_each_();
  RequireReading();
  uint64_t passed = 0;
  while (in_.PeekByte() >= 0) {
    const char* memos = in_.Here();
    const char* filled_end = in_.End();
    // With places, a sweep takes at most kPlacesSpan bytes: their places and marks, on few
    // pages, stay in the nearest cache (and cost few page faults on a small file).
    const char* sweep_end =
        places && filled_end - memos > kPlacesSpan ? memos + kPlacesSpan : filled_end;
    MemoAt* const at = places ? MemoPlaces(memos, sweep_end) : nullptr;
    BlockMarks* const marks = places ? MarksRoom(memos, sweep_end) : nullptr;
    if (const CleanMemos clean = ScanCleanMemos(memos, sweep_end, UINT64_MAX, at, marks);
        clean.memos > 0) {
      in_.Skip(clean.length);
      passed += clean.memos;
      on_clean({std::string_view(memos, clean.length), clean.memos, at, marks});
      continue;
    }
    MemoLines lines(*this);
    HandOn(lines, ScanCleanLines(memos, filled_end, StopAt::kEndLinePastTitle),
           [&] { on_memo(lines); });
    ++passed;
  }
  return passed;
}

uint64_t TextFile::ReadMemosHolding(std::string_view text,
                                    const std::function<void(uint64_t, MemoLines&)>& on_memo) {
  before_each_();
  RequireReading();
  uint64_t passed = 0;
  // Where the text next stands in the buffer at or after the memo at hand, null when nowhere
  // up to the end of what was read; looked for again once the memo at hand is past it, or
  // the buffer has moved on (a memo read line by line may read more).
  const char* next_hit = nullptr;
  uint64_t looked_in = UINT64_MAX;  // the buffer's place in the file, when looked
  const SoughtText sought(text);
  for (; in_.PeekByte() >= 0; ++passed) {
    const char* memo = in_.Here();
    const char* filled_end = in_.End();
    if (looked_in != in_.BufferStart() || (next_hit != nullptr && next_hit < memo)) {
      next_hit = FindText(memo, filled_end, sought);
      looked_in = in_.BufferStart();
    }
    // The clean memos that end before the text's next place cannot hold it: passed over in one
    // sweep.
    if (const CleanMemos before =
            ScanCleanMemos(memo, next_hit != nullptr ? next_hit : filled_end, UINT64_MAX);
        before.memos > 0) {
      in_.Skip(before.length);
      passed += before.memos - 1;
      continue;
    }
    const CleanLines clean = ScanCleanLines(memo, filled_end, StopAt::kEndLinePastTitle);
    if (clean.end_line) {
      const char* lines_end = memo + clean.length - kEndMark.size() - 2;
      if (next_hit == nullptr || next_hit >= lines_end) {
        in_.Skip(clean.length);  // not in its lines: passed over
        continue;
      }
    }
    MemoLines lines(*this);
    HandOn(lines, clean, [&] { on_memo(passed + 1, lines); });
  }
  return passed;
}

void TextFile::HandOn(MemoLines& lines, const CleanLines& clean,
                      const std::function<void()>& on_memo) {
  // A plain memo lying whole in the buffer, the common case, is handed on from there...
  if (clean.end_line) {
    const char* memo = in_.Here();
    lines.plain_ = true;
    lines.begin_ = lines.next_ = memo;
    lines.end_ = memo + clean.length - kEndMark.size() - 2;
    in_.Skip(clean.length);
    on_memo();
    return;
  }
  // ...any other read line by line, and what the reader left passed over.
  on_memo();
  if (!lines.title_read_) in_.TakeLine(line_);
  if (!lines.done_) PassEndLine(nullptr);
}

bool MemoLines::Next(std::string_view& line) {
  if (done_) return false;
  if (plain_) {
    if (next_ == end_) {
      done_ = closed_ = true;
      return false;
    }
    const auto* cr = static_cast<const char*>(
        std::memchr(next_, kCarriageReturn, static_cast<size_t>(end_ - next_)));
    line = std::string_view(next_, static_cast<size_t>(cr - next_));
    next_ = cr + 2;
    return true;
  }
  std::string& text = file_.line_;
  if (!title_read_) {
    file_.in_.TakeLine(text);  // there is one: ReadMemos saw a byte
    title_read_ = true;
  } else if (file_.in_.PeekByte() < 0) {
    done_ = true;
    return false;
  } else {
    file_.in_.TakeLine(text);
    if (IsEndMark(text)) {
      done_ = closed_ = true;
      return false;
    }
  }
  line = text;
  return true;
}

void TextFile::CopyRest(TextFile& to) {
  before_each_();
  RequireReading();
  to.RequireWriting();
  copy_.Forget();
  for (;;) {
    const char* run = in_.Here();
    const CleanLines clean = ScanCleanLines(run, in_.End(), StopAt::kNothing);
    copy_.PassOn(to.out_, run, clean.length);
    in_.Skip(clean.length);
    if (in_.PeekByte() < 0) break;
    const uint64_t line_start = BytesConsumed();
    in_.TakeLine(line_);
    copy_.PassOnLine(to.out_, line_start, line_);
  }
  copy_.HandOn();
}

void TextFile::CopyTailAsIs(TextFile& to) {
  before_each_();
  RequireReading();
  to.RequireWriting();
  copy_.Forget();
  const uint64_t tail_start = BytesConsumed();
  // Looked at first: the common tail is a lone Ctrl-Z that an old editor left at the end.
  bool holds_text = false;
  while (!holds_text && (in_.Here() < in_.End() || in_.Refill())) {
    const char* run = in_.Here();
    const char* end = in_.End();
    holds_text = std::find_if(run, end, [](char c) { return c != kCtrlZ; }) != end;
    in_.SkipTo(end);
  }
  if (!holds_text) return;
  // Nothing in it is read as lines: it goes over as it stands, to the file's end as it is now.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw FileFailure(errno, FileOperation::kRead, name_);
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > tail_start) to.out_.CopyFrom(fd_, tail_start, size - tail_start);
  in_.MoveTo(size);
}

void TextFile::SkipRestOfMemo() {
  before_each_();
  RequireReading();
  PassEndLine(nullptr);
}

void TextFile::PassEndLine(TextFile* to) {
  for (;;) {
    // Clean lines straight from the buffer, as many as there are...
    const char* run = in_.Here();
    const CleanLines clean = ScanCleanLines(run, in_.End(), StopAt::kEndLine);
    if (to != nullptr) copy_.PassOn(to->out_, run, clean.length);
    in_.Skip(clean.length);
    if (clean.end_line) return;
    // ...then one line read with care: it crosses the end of the buffer or holds a byte that
    // the scan leaves alone.
    if (in_.PeekByte() < 0) return;
    const uint64_t line_start = BytesConsumed();
    in_.TakeLine(line_);
    if (to != nullptr) copy_.PassOnLine(to->out_, line_start, line_);
    if (IsEndMark(line_)) return;
  }
}

bool TextFile::AtEnd() {
  before_each_();
  RequireReading();
  return in_.PeekByte() < 0;
}

void TextFile::SeekTo(uint64_t position) {
  before_each_();
  RequireReading();
  if (position < 1) throw Failure(FailureCode::kBadRecordNumber);
  in_.MoveTo(position - 1);
}

// --- Writing ----------------------------------------------------------------------------------

void TextFile::WriteLine(std::string_view text) {
  before_each_();
  RequireWriting();
  out_.PendLine(text);
}

void TextFile::WriteBytes(std::string_view bytes) {
  before_each_();
  RequireWriting();
  out_.Pend(bytes.data(), bytes.size());
}

void TextFile::CopyBytes(int source, uint64_t offset, uint64_t count) {
  before_each_();
  RequireWriting();
  // Below this a run goes with the buffered text: a copy of its own writes out what is
  // buffered first, a write that ends within a page.
  constexpr uint64_t kShortRun = uint64_t{64} << 10;
  if (count >= kShortRun) {
    out_.CopyFrom(source, offset, count);
    return;
  }
  char run[kShortRun];
  const ssize_t got = ReadAt(source, run, static_cast<size_t>(count), offset);
  if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
  if (static_cast<uint64_t>(got) < count) throw Failure(FailureCode::kInputPastEnd);
  out_.Pend(run, static_cast<size_t>(got));
}

void TextFile::Flush() {
  before_each_();
  out_.Flush();
}

void TextFile::Sync() {
  before_each_();
  out_.Sync();
}

void TextFile::TruncateTo(uint64_t size) {
  before_each_();
  RequireWriting();
  out_.TruncateTo(size);
}

void TextFile::Close() {
  if (fd_ < 0) return;
  std::exception_ptr flush_failure;
  try {
    Flush();
  } catch (...) {
    flush_failure = std::current_exception();
  }
  const int closed = ::close(fd_);
  const int close_error = errno;
  fd_ = -1;
  if (flush_failure) std::rethrow_exception(flush_failure);
  // A delayed write error (a network disk, say) may only show here.
  if (closed != 0 && close_error != EINTR && mode_ != FileMode::kReading) {
    throw FileFailure(close_error, FileOperation::kWrite, name_);
  }
}

void TextFile::RefuseMode(const char* wanted) const {
  throw std::logic_error(std::string("file not open for ") + wanted);
}

}  // namespace zimvel
