#include "store/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure.h"
#include "store/clean_lines.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/read_at.h"
#include "store/text_search.h"

namespace zimvel {
namespace {

constexpr size_t kPageSize = 4096;
// The scans load 16 or 64 bytes at a time and may look past the filled part of the buffer, and
// a title handed on may be copied kTitleSlack bytes at a time; the slack keeps those loads
// inside it (a whole page, as aligned_alloc wants whole pages).
constexpr size_t kScanSlack = kPageSize;
constexpr size_t kWriteSize = size_t{64} << 10;
// A run of bytes copied as they stand at least this long goes from file to file by the system;
// a shorter one is written from the read buffer.
constexpr uint64_t kSystemCopyLeast = uint64_t{64} << 10;
// A copy from file to file goes a block at a time, with the trap check between blocks.
constexpr size_t kCopyBlock = size_t{1} << 20;
// A new file's text is handed to the disk as it is written, this much at a time.
constexpr uint64_t kWriteBackEvery = uint64_t{8} << 20;
// A line read with care is looked up in the file, to be passed on as it stands, up to this long.
constexpr uint64_t kLineCheckMost = uint64_t{64} << 10;
// The first CR, NUL or Ctrl-Z in [p, end), or end. Line feeds never stop it: whether one
// ends anything depends on the CR before it, which the caller sees. Bytes up to 16 past `end`
// must be readable.
const char* FindStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (; p < end; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, nul)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      const char* stop = p + __builtin_ctz(static_cast<unsigned>(mask));
      return stop < end ? stop : end;
    }
  }
  return end;
#else
  while (p < end && *p != kCarriageReturn && *p != '\0' && *p != kCtrlZ) ++p;
  return p;
#endif
}

// The first byte in [p, end) that is no NUL, or end: a run of them (the gap of a sparse file)
// is dropped at once rather than a byte a turn.
const char* SkipNuls(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul));
    if (mask != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~mask));
  }
#endif
  while (p < end && *p == '\0') ++p;
  return p;
}

}  // namespace

TextFile::TextFile(int fd, FileMode mode, uint64_t size_at_open, uint64_t write_start,
                   const OperationCheck& before_each)
    : fd_(fd),
      mode_(mode),
      size_at_open_(size_at_open),
      write_start_(write_start),
      before_each_(before_each),
      write_offset_(write_start) {}

TextFile::~TextFile() {
  if (fd_ < 0) return;
  // Written out without the trap check: no handler may be entered from a destructor.
  try {
    if (!pending_.empty()) WritePending();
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
  TakeLine(line);
}

void TextFile::TakeLine(std::string& line) {
  if (PeekByte() < 0) throw Failure(FailureCode::kInputPastEnd);
  {
    // Most lines lie whole in the buffer and end in CR LF: one scan, one copy.
    const char* run = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    const char* stop = FindStop(run, filled_end);
    if (filled_end - stop >= 2 && stop[0] == kCarriageReturn && stop[1] == kLineFeed &&
        (stop == run || stop[-1] != kLineFeed)) {
      line.assign(run, stop);
      next_ += static_cast<size_t>(stop - run) + 2;
      return;
    }
  }
  line.clear();
  for (;;) {
    const char* run = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    const char* stop = FindStop(run, filled_end);
    line.append(run, stop);
    next_ += static_cast<size_t>(stop - run);
    if (stop == filled_end) {
      if (!Refill()) return;
      continue;
    }
    if (*stop == '\0') {  // dropped, as if it were not there
      next_ = static_cast<size_t>(SkipNuls(stop, filled_end) - buffer_.data());
      continue;
    }
    if (*stop == kCtrlZ) return;  // left in place: the end for every later read
    ++next_;                      // the CR
    // A CR right after a line feed kept in the line is kept too: a lone LF never starts a
    // line end, so neither does the CR that follows it.
    if (!line.empty() && line.back() == kLineFeed) {
      line.push_back(kCarriageReturn);
      continue;
    }
    if (PeekByte() == kLineFeed) ++next_;
    return;
  }
}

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
  run_length_ = 0;  // a run left by a copy that failed part-way goes nowhere
  uint64_t passed = 0;
  for (; passed < count && PeekByte() >= 0; ++passed) {
    // The clean memos lying whole in the buffer, the common case, are taken in one sweep...
    const char* memos = buffer_.data() + next_;
    if (titles != nullptr && memos_at_.empty()) memos_at_.resize(MemosAtRoom(kReadSize));
    if (const CleanMemos clean = ScanCleanMemos(memos, buffer_.data() + filled_, count - passed,
                                                titles != nullptr ? memos_at_.data() : nullptr);
        clean.memos > 0) {
      if (titles != nullptr) titles->Titles(memos, {memos_at_.data(), clean.memos});
      last_memo_start_ = BytesConsumed() + clean.last_start;
      if (copy_to != nullptr) PassOn(*copy_to, memos, clean.length);
      next_ += clean.length;
      passed += clean.memos - 1;
      continue;
    }
    last_memo_start_ = BytesConsumed();
    // ...any other line by line from its title.
    const uint64_t title_start = BytesConsumed();
    TakeLine(line_);
    if (titles != nullptr) {
      padded_title_.assign(line_).append(kTitleSlack, '\0');
      titles->Title(std::string_view(padded_title_.data(), line_.size()));
    }
    if (copy_to != nullptr) PassOnLine(*copy_to, title_start);
    PassEndLine(copy_to);
  }
  HandOnRun();
  return passed;
}

uint64_t TextFile::ReadMemos(const std::function<void(MemoLines&)>& on_memo, uint64_t stop_at) {
  before_each_();
  RequireReading();
  uint64_t passed = 0;
  for (; PeekByte() >= 0 && BytesConsumed() < stop_at; ++passed) {
    MemoLines lines(*this);
    const CleanLines clean =
        ScanCleanLines(buffer_.data() + next_, buffer_.data() + filled_, StopAt::kEndLinePastTitle);
    HandOn(lines, clean, [&] { on_memo(lines); });
  }
  return passed;
}

uint64_t TextFile::ReadMemoRuns(const std::function<void(std::string_view, uint64_t)>& on_clean,
                                const std::function<void(MemoLines&)>& on_memo) {
  before_each_();
  RequireReading();
  uint64_t passed = 0;
  while (PeekByte() >= 0) {
    const char* memos = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    if (const CleanMemos clean = ScanCleanMemos(memos, filled_end, UINT64_MAX); clean.memos > 0) {
      next_ += clean.length;
      passed += clean.memos;
      on_clean(std::string_view(memos, clean.length), clean.memos);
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
  for (; PeekByte() >= 0; ++passed) {
    const char* memo = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    if (looked_in != buffer_start_ || (next_hit != nullptr && next_hit < memo)) {
      next_hit = FindText(memo, filled_end, text);
      looked_in = buffer_start_;
    }
    // The clean memos that end before the text's next place cannot hold it: passed over in one
    // sweep.
    if (const CleanMemos before =
            ScanCleanMemos(memo, next_hit != nullptr ? next_hit : filled_end, UINT64_MAX);
        before.memos > 0) {
      next_ += before.length;
      passed += before.memos - 1;
      continue;
    }
    const CleanLines clean = ScanCleanLines(memo, filled_end, StopAt::kEndLinePastTitle);
    if (clean.end_line) {
      const char* lines_end = memo + clean.length - kEndMark.size() - 2;
      if (next_hit == nullptr || next_hit >= lines_end) {
        next_ += clean.length;  // not in its lines: passed over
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
    const char* memo = buffer_.data() + next_;
    lines.plain_ = true;
    lines.begin_ = lines.next_ = memo;
    lines.end_ = memo + clean.length - kEndMark.size() - 2;
    next_ += clean.length;
    on_memo();
    return;
  }
  // ...any other read line by line, and what the reader left passed over.
  on_memo();
  if (!lines.title_read_) TakeLine(line_);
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
    file_.TakeLine(text);  // there is one: ReadMemos saw a byte
    title_read_ = true;
  } else if (file_.PeekByte() < 0) {
    done_ = true;
    return false;
  } else {
    file_.TakeLine(text);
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
  run_length_ = 0;
  for (;;) {
    const char* run = buffer_.data() + next_;
    const CleanLines clean = ScanCleanLines(run, buffer_.data() + filled_, StopAt::kNothing);
    PassOn(to, run, clean.length);
    next_ += clean.length;
    if (PeekByte() < 0) break;
    const uint64_t line_start = BytesConsumed();
    TakeLine(line_);
    PassOnLine(to, line_start);
  }
  HandOnRun();
}

void TextFile::CopyTailAsIs(TextFile& to) {
  before_each_();
  RequireReading();
  to.RequireWriting();
  run_length_ = 0;
  const uint64_t tail_start = BytesConsumed();
  // Looked at first: the common tail is a lone Ctrl-Z that an old editor left at the end.
  bool holds_text = false;
  while (!holds_text && (next_ < filled_ || Refill())) {
    const char* run = buffer_.data() + next_;
    const char* end = buffer_.data() + filled_;
    holds_text = std::find_if(run, end, [](char c) { return c != kCtrlZ; }) != end;
    next_ = filled_;
  }
  if (!holds_text) return;
  // Nothing in it is read as lines: it goes over as it stands, to the file's end as it is now.
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw FileFailure(errno, FileOperation::kRead, name_);
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > tail_start) to.CopyFrom(fd_, tail_start, size - tail_start);
  buffer_start_ = size;
  next_ = 0;
  filled_ = 0;
}

void TextFile::SkipRestOfMemo() {
  before_each_();
  RequireReading();
  PassEndLine(nullptr);
}

void TextFile::PassEndLine(TextFile* to) {
  for (;;) {
    // Clean lines straight from the buffer, as many as there are...
    const char* run = buffer_.data() + next_;
    const CleanLines clean = ScanCleanLines(run, buffer_.data() + filled_, StopAt::kEndLine);
    if (to != nullptr) PassOn(*to, run, clean.length);
    next_ += clean.length;
    if (clean.end_line) return;
    // ...then one line read with care: it crosses the end of the buffer or holds a byte that
    // the scan leaves alone.
    if (PeekByte() < 0) return;
    const uint64_t line_start = BytesConsumed();
    TakeLine(line_);
    if (to != nullptr) PassOnLine(*to, line_start);
    if (IsEndMark(line_)) return;
  }
}

bool TextFile::AtEnd() {
  before_each_();
  RequireReading();
  return PeekByte() < 0;
}

void TextFile::SeekTo(uint64_t position) {
  before_each_();
  RequireReading();
  if (position < 1) throw Failure(FailureCode::kBadRecordNumber);
  buffer_start_ = position - 1;
  next_ = 0;
  filled_ = 0;
}

int TextFile::PeekByte() {
  if (next_ == filled_ && !Refill()) return -1;
  const char c = buffer_[next_];
  return c == kCtrlZ ? -1 : static_cast<unsigned char>(c);
}

bool TextFile::Refill() {
  // A short run passed on goes from the buffer while it still holds it.
  if (run_length_ > 0 && run_length_ < kSystemCopyLeast) HandOnRun();
  if (buffer_.empty()) buffer_.resize(kReadSize + kScanSlack);
  buffer_start_ += filled_;
  next_ = 0;
  filled_ = 0;
  ssize_t count;
  do {
    count = ::pread(fd_, buffer_.data(), kReadSize, static_cast<off_t>(buffer_start_));
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw FileFailure(errno, FileOperation::kRead, name_);
  filled_ = static_cast<size_t>(count);
  return filled_ > 0;
}

// --- Copying ----------------------------------------------------------------------------------

void TextFile::PassOn(TextFile& to, const char* bytes, size_t count) {
  if (count == 0) return;
  if (!JoinRun(to, buffer_start_ + static_cast<uint64_t>(bytes - buffer_.data()), count)) {
    to.Pend(bytes, count);
  }
}

bool TextFile::JoinRun(TextFile& to, uint64_t start, uint64_t count) {
  if (run_length_ > 0 && (run_to_ != &to || run_start_ + run_length_ != start)) HandOnRun();
  if (run_length_ == 0) {
    if (!to.InStepWith(start)) return false;
    run_to_ = &to;
    run_start_ = start;
  }
  run_length_ += count;
  return true;
}

void TextFile::PassOnLine(TextFile& to, uint64_t start) {
  const uint64_t length = BytesConsumed() - start;
  if (length == line_.size() + 2 && length <= kLineCheckMost && HoldsAsWritten(start, length) &&
      JoinRun(to, start, length)) {
    return;
  }
  HandOnRun();
  to.PendLine(line_);
}

bool TextFile::HoldsAsWritten(uint64_t start, uint64_t length) {
  const char* bytes;
  if (start >= buffer_start_) {  // the line lies in the buffer: it ends where reading stands
    bytes = buffer_.data() + (start - buffer_start_);
  } else {  // it began in the bytes read before
    line_check_.resize(static_cast<size_t>(length));
    if (ReadAt(fd_, line_check_.data(), line_check_.size(), start) !=
        static_cast<ssize_t>(length)) {
      return false;  // written with care, then
    }
    bytes = line_check_.data();
  }
  return bytes[length - 2] == kCarriageReturn && bytes[length - 1] == kLineFeed &&
         std::memcmp(bytes, line_.data(), line_.size()) == 0;
}

void TextFile::HandOnRun() {
  if (run_length_ == 0) return;
  const uint64_t start = run_start_;
  const uint64_t length = std::exchange(run_length_, 0);
  const uint64_t buffer_end = buffer_start_ + filled_;
  if (length < kSystemCopyLeast && start >= buffer_start_ && start + length <= buffer_end) {
    run_to_->Pend(buffer_.data() + (start - buffer_start_), static_cast<size_t>(length));
  } else {
    run_to_->CopyFrom(fd_, start, length);
  }
}

bool TextFile::InStepWith(uint64_t offset) const {
  return (offset - (write_offset_ + pending_.size())) % PageBuffer::kPage == 0;
}

void TextFile::CopyFrom(int source, uint64_t offset, uint64_t count) {
  RequireWriting();
  // Out of step, the system copies a page onto two, slower than the buffer does.
  const bool by_system = !copy_refused_ && InStepWith(offset);
  if (!pending_.empty()) WritePending();
  while (count > 0) {
    before_each_();
    const size_t block = static_cast<size_t>(std::min<uint64_t>(count, kCopyBlock));
    size_t copied = by_system && !copy_refused_ ? CopyBySystem(source, offset, block) : 0;
    if (copied == 0) copied = CopyThroughBuffer(source, offset, block);
    offset += copied;
    count -= copied;
  }
}

size_t TextFile::CopyBySystem(int source, uint64_t offset, size_t count) {
  for (;;) {
    auto from = static_cast<loff_t>(offset);
    auto to = static_cast<loff_t>(write_offset_);
    const ssize_t copied = ::copy_file_range(source, &from, fd_, &to, count, 0);
    if (copied > 0) {
      write_offset_ += static_cast<uint64_t>(copied);
      StartWriteBack();
      return static_cast<size_t>(copied);
    }
    if (copied < 0 && errno == EINTR) continue;
    // No room is no room, however the bytes come.
    if (copied < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) {
      throw FileFailure(errno, FileOperation::kWrite, name_);
    }
    // Any other refusal (the files on two file systems, a kernel or file system that cannot),
    // or nothing copied, leaves this copy and every later one to the buffer, which says what
    // is really wrong (a file cut meanwhile, a disk that fails).
    copy_refused_ = true;
    return 0;
  }
}

size_t TextFile::CopyThroughBuffer(int source, uint64_t offset, size_t count) {
  if (copy_buffer_.empty()) copy_buffer_.resize(kCopyBlock);
  // The first block ends on a page of this file, so that every later one covers whole pages.
  const size_t want = std::min(count, kCopyBlock - write_offset_ % PageBuffer::kPage);
  const ssize_t got = ReadAt(source, copy_buffer_.data(), want, offset);
  if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
  if (got == 0) throw Failure(FailureCode::kInputPastEnd);
  WriteOut(copy_buffer_.data(), static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

// --- Writing ----------------------------------------------------------------------------------

void TextFile::WriteLine(std::string_view text) {
  before_each_();
  RequireWriting();
  PendLine(text);
}

void TextFile::PendLine(std::string_view text) {
  Pend(text.data(), text.size());
  Pend("\r\n", 2);
}

void TextFile::Pend(const char* bytes, size_t count) {
  if (count == 0) return;  // `bytes` may be no buffer at all
  // Appended text waits whole (a memo is at most a few hundred kilobytes), so that it reaches
  // the file in one write: a program killed meanwhile leaves the old text or the new, never a
  // memo cut short.
  if (mode_ == FileMode::kAppending || pending_.size() + count < kWriteSize) {
    pending_.append(bytes, count);
    return;
  }
  // Written out in whole pages of the file, the rest kept for the next write: a write that ends
  // within a page costs the file system much more, when written and again when synced. What
  // fills whole pages beyond the buffered text goes straight from `bytes`.
  try {
    const uint64_t pending_end = write_offset_ + pending_.size();
    const size_t to_page = std::min(count, static_cast<size_t>(-pending_end % kPageSize));
    pending_.append(bytes, to_page);
    bytes += to_page;
    count -= to_page;
    if ((write_offset_ + pending_.size()) % kPageSize != 0) return;  // short of a page yet
    WriteOut(pending_.data(), pending_.size());
    pending_.clear();
    const size_t whole = count - count % kPageSize;
    WriteOut(bytes, whole);
    pending_.append(bytes + whole, count - whole);
  } catch (...) {
    pending_.clear();  // dropped, so the failure is reported once
    throw;
  }
}

void TextFile::WritePending() {
  // Emptied even when the write fails, so the failure is reported once.
  struct Emptier {
    std::string& text;
    ~Emptier() { text.clear(); }
  } emptier{pending_};
  if (mode_ == FileMode::kAppending && write_offset_ == write_start_) CutTailBeforeWriting();
  WriteOut(pending_.data(), pending_.size());
}

void TextFile::CutTailBeforeWriting() {
  // The old tail (a Ctrl-Z and what followed it) goes where the new text is shorter than it.
  // Cut first: the Ctrl-Z at the start stays until the write covers it, so readers see the old
  // text until then, and the new text whole after it.
  const uint64_t end = write_offset_ + pending_.size();
  if (end >= size_at_open_) return;
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
    throw FileFailure(errno, FileOperation::kWrite, name_);
  }
  tail_cut_ = true;
}

void TextFile::Flush() {
  before_each_();
  if (!pending_.empty()) WritePending();
}

void TextFile::Sync() {
  Flush();
  if (::fsync(fd_) != 0) throw FileFailure(errno, FileOperation::kWrite, name_);
}

void TextFile::TruncateTo(uint64_t size) {
  before_each_();
  RequireWriting();
  pending_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw FileFailure(errno, FileOperation::kWrite, name_);
  }
  write_offset_ = size;
  tail_cut_ = true;
}

void TextFile::UndoAppend() {
  before_each_();
  RequireWriting();
  pending_.clear();
  const bool touched = tail_cut_ || write_offset_ != write_start_;
  if (!touched) return;  // nothing reached the file
  // The old tail first: its Ctrl-Z hides the new text at once, even if the cut fails.
  write_offset_ = write_start_;
  WriteOut(cut_off_.data(), cut_off_.size());
  if (::ftruncate(fd_, static_cast<off_t>(size_at_open_)) != 0) {
    throw FileFailure(errno, FileOperation::kWrite, name_);
  }
  write_offset_ = write_start_;
  tail_cut_ = false;
  if (::fsync(fd_) != 0) throw FileFailure(errno, FileOperation::kWrite, name_);
}

void TextFile::WriteOut(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd_, bytes, count, static_cast<off_t>(write_offset_));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileFailure(errno, FileOperation::kWrite, name_);
    }
    bytes += written;
    count -= static_cast<size_t>(written);
    write_offset_ += static_cast<uint64_t>(written);
  }
  StartWriteBack();
}

void TextFile::StartWriteBack() {
  if (mode_ != FileMode::kWriting || write_offset_ < written_back_ + kWriteBackEvery) return;
  // Only a start: the sync that makes the file durable still waits for all of it. A refusal
  // leaves it all to that sync.
  ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                    static_cast<off_t>(write_offset_ - written_back_), SYNC_FILE_RANGE_WRITE);
  written_back_ = write_offset_;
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
