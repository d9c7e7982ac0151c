#include "store/append_completion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/operation_check.h"
#include "store/page_buffer.h"
#include "store/read_at.h"
#include "store/text_file.h"

namespace zimvel {
namespace {

// The NUL bytes in [from, to) of `fd`: a reader drops them from the line they stand in.
uint64_t NulsBetween(int fd, uint64_t from, uint64_t to) {
  char chunk[64 << 10];
  uint64_t nuls = 0;
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, to - from));
    const ssize_t got = ::pread(fd, chunk, want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
    if (got == 0) break;
    nuls += static_cast<uint64_t>(std::count(chunk, chunk + got, '\0'));
    from += static_cast<uint64_t>(got);
  }
  return nuls;
}

// What ends a last line that ends the file: the bytes it took beyond its text were CR LF, a
// lone CR or nothing. A line whose text ends in a line feed keeps every CR that follows as
// text, so it takes a blank first, which no screen shows.
std::string LineEndAfter(const std::string& text, uint64_t taken) {
  if (taken >= 2) return "";
  if (taken == 1) return std::string(1, kLineFeed);
  std::string line_end{kCarriageReturn, kLineFeed};  // not const: returned by moving
  if (!text.empty() && text.back() == kLineFeed) return " " + line_end;
  return line_end;
}

// The bytes of the last line, from `last_line` to `readable_end`, and whether the last memo is
// still open: what is written before the memo appended.
std::string CompletionBytes(int fd, uint64_t last_line, uint64_t readable_end,
                            const std::string& line, bool closed) {
  const uint64_t line_bytes = readable_end - last_line;
  const uint64_t taken = line_bytes - line.size() - NulsBetween(fd, last_line, readable_end);
  std::string bytes = LineEndAfter(line, taken);
  if (!closed) {
    bytes.append(kEndMark);
    bytes += kCarriageReturn;
    bytes += kLineFeed;
  }
  return bytes;
}

// A reading of its own of the first `size` bytes of the file `fd`, with no trap check: one
// operation of the save's. Bytes past them (written since `size` was taken) are not read.
class OwnReading {
 public:
  OwnReading(int fd, uint64_t size) : file_(Duplicate(fd), FileMode::kReading, size, 0, check_) {
    file_.ReadNoFurtherThan(size);
  }
  TextFile& File() { return file_; }

 private:
  static int Duplicate(int fd) {
    const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own_fd < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
    return own_fd;
  }
  const OperationCheck check_{{}};
  TextFile file_;
};

// Where the first Ctrl-Z stands in the first `size` bytes of `fd`, or `size`: where every
// reader stops.
uint64_t FirstCtrlZ(int fd, uint64_t size) {
  PageBuffer buffer;
  buffer.resize(TextFile::kReadSize);
  for (uint64_t from = 0; from < size;) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(TextFile::kReadSize, size - from));
    const ssize_t got = ReadAt(fd, buffer.data(), want, from);
    if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
    if (got == 0) return from;  // cut meanwhile: it ends here
    if (const void* ctrl_z = std::memchr(buffer.data(), kCtrlZ, static_cast<size_t>(got))) {
      return from + static_cast<uint64_t>(static_cast<const char*>(ctrl_z) - buffer.data());
    }
    from += static_cast<uint64_t>(got);
  }
  return size;
}

// The first byte in [from, end) of `fd` that surely starts a line, the first byte of the file
// or one right after "X\r\n" where X is a byte a line keeps as it is (not a CR, LF, NUL or
// Ctrl-Z): that CR ends the line whatever came before, for it follows no line feed of the
// line. `end` when there is none.
uint64_t FirstLineStart(int fd, uint64_t from, uint64_t end) {
  if (from == 0) return 0;
  std::string bytes(static_cast<size_t>(end - from), '\0');
  if (ReadAt(fd, bytes.data(), bytes.size(), from) != static_cast<ssize_t>(bytes.size())) {
    return end;  // cut meanwhile: left to the reading of every memo
  }
  for (size_t i = 2; i < bytes.size(); ++i) {
    if (bytes[i] != kLineFeed || bytes[i - 1] != kCarriageReturn) continue;
    const char x = bytes[i - 2];
    if (x != kCarriageReturn && x != kLineFeed && x != '\0' && x != kCtrlZ) return from + i + 1;
  }
  return end;
}

// How the last memo ends, read from the lines after a line start within the last `reach`
// bytes before `readable_end`; nothing when they cannot tell. After a line that is not "**"
// a memo is open, whatever that line was (a title or a body line); the "**" lines that follow
// it then end a memo and start one by turns. From the first byte of the file the first line
// is a title.
std::optional<std::string> CompletionFromTail(int fd, uint64_t size, uint64_t readable_end,
                                              uint64_t reach) {
  const uint64_t from = readable_end > reach ? readable_end - reach : 0;
  const uint64_t start = FirstLineStart(fd, from, readable_end);
  if (start >= readable_end) return std::nullopt;
  OwnReading reading(fd, size);
  TextFile& file = reading.File();
  file.SeekTo(start + 1);
  std::string line;
  uint64_t last_line = start;
  bool any_other = false;  // a line that is not "**" was read
  uint64_t end_marks = 0;  // "**" lines since it, or since the start
  while (!file.AtEnd()) {
    last_line = file.BytesConsumed();
    file.ReadLineInto(line);
    if (IsEndMark(line)) {
      ++end_marks;
    } else {
      any_other = true;
      end_marks = 0;
    }
  }
  if (file.BytesConsumed() != readable_end) return std::nullopt;  // changed meanwhile
  bool closed;
  if (any_other) {
    closed = end_marks % 2 == 1;
  } else if (start == 0) {
    closed = end_marks % 2 == 0;  // title, end line, title, ...
  } else {
    return std::nullopt;
  }
  return CompletionBytes(fd, last_line, readable_end, line, closed);
}

}  // namespace

AppendCompletion CompletionBeforeAppending(int fd, uint64_t size, bool count_memos) {
  AppendCompletion completion;
  if (size == 0) return completion;
  if (count_memos) {
    // The one look at every byte: the readers' count, which stops where they stop.
    OwnReading reading(fd, size);
    completion.memos = reading.File().PassMemos(UINT64_MAX);
    completion.readable_end = reading.File().BytesConsumed();
  } else {
    completion.readable_end = FirstCtrlZ(fd, size);
  }
  if (completion.readable_end == 0) return completion;
  // The last lines tell almost always; a file of LF line ends (one long line) or one that ends
  // in a long run of "**" lines is read memo by memo.
  for (const uint64_t reach : {uint64_t{4} << 10, uint64_t{256} << 10}) {
    if (std::optional<std::string> bytes =
            CompletionFromTail(fd, size, completion.readable_end, reach)) {
      completion.bytes = std::move(*bytes);
      return completion;
    }
  }
  return CompletionByEveryMemo(fd, size);
}

AppendCompletion CompletionByEveryMemo(int fd, uint64_t size) {
  AppendCompletion completion;
  if (size == 0) return completion;
  OwnReading reading(fd, size);
  TextFile& file = reading.File();

  // Every memo, as the memo list counts them, to where the last began.
  completion.memos = file.PassMemos(UINT64_MAX);
  completion.readable_end = file.BytesConsumed();
  if (completion.memos == 0) return completion;
  const uint64_t last_title = file.LastMemoStart();

  // The last memo again, line by line: does its end line close it, and how does its last
  // line end?
  file.SeekTo(last_title + 1);
  std::string line;
  uint64_t last_line = file.BytesConsumed();
  file.ReadLineInto(line);  // the title, never an end line
  bool closed = false;
  while (!file.AtEnd()) {
    last_line = file.BytesConsumed();
    file.ReadLineInto(line);
    if (IsEndMark(line)) {
      closed = true;
      break;
    }
  }
  completion.bytes = CompletionBytes(fd, last_line, completion.readable_end, line, closed);
  return completion;
}

}  // namespace zimvel
