#include "store/append_completion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/operation_check.h"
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

}  // namespace

AppendCompletion CompletionBeforeAppending(int fd, uint64_t size) {
  AppendCompletion completion;
  if (size == 0) return completion;
  const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
  // One operation of the save's: no trap check within it.
  const OperationCheck unchecked({});
  TextFile file(own_fd, FileMode::kReading, size, 0, unchecked);

  // Every memo, as the memo list counts them, to where the last began.
  const bool any_memo = file.PassMemos(UINT64_MAX) > 0;
  completion.readable_end = file.BytesConsumed();
  if (!any_memo) return completion;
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
  const uint64_t line_bytes = completion.readable_end - last_line;
  const uint64_t taken =
      line_bytes - line.size() - NulsBetween(fd, last_line, completion.readable_end);
  completion.bytes = LineEndAfter(line, taken);
  if (!closed) {
    completion.bytes.append(kEndMark);
    completion.bytes += kCarriageReturn;
    completion.bytes += kLineFeed;
  }
  return completion;
}

}  // namespace zimvel
