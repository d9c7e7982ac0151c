// Reading lines of a memo file: its bytes through a large page-aligned buffer, and the one rule
// by which every reader takes a line from them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "store/end_mark.h"
#include "store/page_buffer.h"

namespace zimvel {

class LineReader {
 public:
  // Bytes a read asks for: 128 KiB to 2 MiB cost the same per byte to read here, and the
  // bytes just read are still in the L2 cache when the scan looks at them. A rewrite writes
  // each buffer out again, and there every call costs: at 256 KiB it copies a large file
  // about a tenth faster than at 128, which would spare a 1 MB file's first read only some
  // 30 us of fresh pages.
  static constexpr size_t kReadSize = size_t{256} << 10;

  // Reads the open file `fd` (not taken over), whose failures name `name` (which must outlive
  // the reader). `before_moving_on` runs each time the buffer is about to move on, while it
  // still holds what it read.
  LineReader(int fd, const std::string& name, std::function<void()> before_moving_on)
      : fd_(fd), name_(name), before_moving_on_(std::move(before_moving_on)) {}

  // The next line without its line end into `line`, reusing its storage: up to CR LF, a lone
  // CR, a Ctrl-Z (left in place, the end for every later read) or the end of the file; NUL
  // bytes dropped; a CR right after a line feed kept in the line kept too. Failure "Input past
  // end of file" when no byte is left.
  void TakeLine(std::string& line);
  // The bytes the last TakeLine took for its line end beyond its text: 2 (CR LF), 1 (a lone
  // CR) or 0 (the line ended with the file, or at a Ctrl-Z).
  int LineEndTaken() const { return line_end_; }
  // The next byte, reading more when the buffer is used up; -1 when none is left (physical
  // end or Ctrl-Z). Consumes nothing.
  int PeekByte() {
    if (next_ == filled_ && !Refill()) return -1;
    const char c = buffer_[next_];
    return c == kCtrlZ ? -1 : static_cast<unsigned char>(c);
  }
  // Moves the buffer on past what it holds and reads the next bytes into it; false at the end.
  bool Refill();
  // What is read of the file from now on: its bytes up to `end` (0-based, exclusive), then
  // `tail` in their place and after them; nothing past that.
  void Bound(uint64_t end, std::string tail) {
    end_ = end;
    tail_ = std::move(tail);
  }
  // No byte at or past `end` (0-based) is read: the file ends there for this reader.
  void ReadNoFurtherThan(uint64_t end) { Bound(end, {}); }

  // The buffer, for the scans that look at it whole: the next byte not consumed, and the end of
  // what was read. The scans may load up to a page past the end (it is there, zeroed).
  const char* Here() const { return buffer_.data() + next_; }
  const char* End() const { return buffer_.data() + filled_; }
  // Consumes the bytes of the buffer up to `to` (at most End()).
  void SkipTo(const char* to) { next_ = static_cast<size_t>(to - buffer_.data()); }
  // Consumes `count` bytes of whole clean lines, as the scans find them (store/clean_lines.h).
  void Skip(size_t count) {
    const uint64_t from = Consumed();
    next_ += count;
    TookAsWritten(from);
  }
  // How far from the file's first byte every byte was taken, with no gap, as lines a copy
  // passes on as they stand: whole clean lines, or lines TakeLine found ending CR LF in the
  // buffer. A copy of those lines writes those very bytes. Bytes a bound puts in the file's
  // place never count.
  uint64_t AsWrittenThrough() const { return as_written_through_; }
  // Where in the file the buffer starts and ends (0-based), and the byte Here() stands for.
  uint64_t BufferStart() const { return buffer_start_; }
  uint64_t BufferEnd() const { return buffer_start_ + filled_; }
  uint64_t Consumed() const { return buffer_start_ + next_; }
  // Where byte `p` of the buffer stands in the file, and the reverse (within the buffer).
  uint64_t OffsetOf(const char* p) const {
    return buffer_start_ + static_cast<uint64_t>(p - buffer_.data());
  }
  const char* At(uint64_t offset) const { return buffer_.data() + (offset - buffer_start_); }
  // The next read starts at byte `offset` (0-based), the buffer emptied.
  void MoveTo(uint64_t offset) {
    buffer_start_ = offset;
    next_ = 0;
    filled_ = 0;
  }

 private:
  int fd_;
  const std::string& name_;
  std::function<void()> before_moving_on_;
  // buffer_ holds the file's bytes from offset buffer_start_; next_ indexes the next
  // unconsumed one. The buffer starts on a page: the kernel fills a buffer that does not
  // several times slower.
  PageBuffer buffer_;
  uint64_t buffer_start_ = 0;
  size_t next_ = 0;
  size_t filled_ = 0;
  // The bytes from `from` to Consumed() were taken as lines written as a copy writes them.
  void TookAsWritten(uint64_t from) {
    if (from == as_written_through_) as_written_through_ = std::min(Consumed(), end_);
  }

  uint64_t end_ = UINT64_MAX;
  std::string tail_;
  int line_end_ = 0;
  uint64_t as_written_through_ = 0;
};

}  // namespace zimvel
