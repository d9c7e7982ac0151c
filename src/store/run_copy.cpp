#include "store/run_copy.h"

#include <cstring>
#include <utility>

#include "store/end_mark.h"
#include "store/read_at.h"

namespace zimvel {
namespace {

// A run of bytes copied as they stand at least this long goes from file to file by the system;
// a shorter one is written from the read buffer.
constexpr uint64_t kSystemCopyLeast = uint64_t{64} << 10;
// A line read with care is looked up in the file, to be passed on as it stands, up to this long.
constexpr uint64_t kLineCheckMost = uint64_t{64} << 10;

}  // namespace

void RunCopy::PassOn(TextWriter& to, const char* bytes, size_t count) {
  if (count == 0) return;
  if (!JoinRun(to, from_.OffsetOf(bytes), count)) to.Pend(bytes, count);
}

bool RunCopy::JoinRun(TextWriter& to, uint64_t start, uint64_t count) {
  if (run_length_ > 0 && (run_to_ != &to || run_start_ + run_length_ != start)) HandOn();
  if (run_length_ == 0) {
    if (!to.InStepWith(start)) return false;
    run_to_ = &to;
    run_start_ = start;
  }
  run_length_ += count;
  return true;
}

void RunCopy::PassOnLine(TextWriter& to, uint64_t start, const std::string& line) {
  if (!line.empty() && line.back() == kLineFeed) {
    // Only the file's last line can end in a line feed it keeps (ended by the file's end or a
    // Ctrl-Z): a CR LF after it would read back as more of its text, two bytes more each
    // rewrite. With no line end it reads back as it was, the tail behind it as it stands.
    HandOn();
    to.Pend(line.data(), line.size());
    return;
  }
  const uint64_t length = from_.Consumed() - start;
  if (length == line.size() + 2 && length <= kLineCheckMost &&
      HoldsAsWritten(start, length, line) && JoinRun(to, start, length)) {
    return;
  }
  HandOn();
  to.PendLine(line);
}

bool RunCopy::HoldsAsWritten(uint64_t start, uint64_t length, const std::string& line) {
  const char* bytes;
  if (start >= from_.BufferStart()) {  // the line lies in the buffer: it ends where reading stands
    bytes = from_.At(start);
  } else {  // it began in the bytes read before
    line_check_.resize(static_cast<size_t>(length));
    if (ReadAt(fd_, line_check_.data(), line_check_.size(), start) !=
        static_cast<ssize_t>(length)) {
      return false;  // written with care, then
    }
    bytes = line_check_.data();
  }
  return bytes[length - 2] == kCarriageReturn && bytes[length - 1] == kLineFeed &&
         std::memcmp(bytes, line.data(), line.size()) == 0;
}

void RunCopy::HandOn() {
  if (run_length_ == 0) return;
  const uint64_t start = run_start_;
  const uint64_t length = std::exchange(run_length_, 0);
  if (length < kSystemCopyLeast && start >= from_.BufferStart() &&
      start + length <= from_.BufferEnd()) {
    run_to_->Pend(from_.At(start), static_cast<size_t>(length));
  } else {
    run_to_->CopyFrom(fd_, start, length);
  }
}

void RunCopy::BeforeBufferMoves() {
  if (run_length_ > 0 && run_length_ < kSystemCopyLeast) HandOn();
}

}  // namespace zimvel
