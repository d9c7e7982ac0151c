#include "store/text_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/failure.h"
#include "store/file_errors.h"
#include "store/read_at.h"

namespace zimvel {
namespace {

constexpr size_t kPageSize = PageBuffer::kPage;
constexpr size_t kWriteSize = size_t{64} << 10;
// A copy from file to file goes a block at a time, with the trap check between blocks.
constexpr size_t kCopyBlock = size_t{1} << 20;
// A new file's text is handed to the disk as it is written, this much at a time.
constexpr uint64_t kWriteBackEvery = uint64_t{8} << 20;

}  // namespace

void TextWriter::PendLine(std::string_view text) {
  Pend(text.data(), text.size());
  Pend("\r\n", 2);
}

void TextWriter::Pend(const char* bytes, size_t count) {
  if (count == 0) return;  // `bytes` may be no buffer at all
  // Appended text waits whole (a memo is at most a few hundred kilobytes), so that it reaches
  // the file in one write: a program killed meanwhile leaves the old text or the new, never a
  // memo cut short.
  if (appending_ || pending_.size() + count < kWriteSize) {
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

void TextWriter::WritePending() {
  // Emptied even when the write fails, so the failure is reported once.
  struct Emptier {
    std::string& text;
    ~Emptier() { text.clear(); }
  } emptier{pending_};
  if (appending_ && write_offset_ == write_start_) CutTailBeforeWriting();
  WriteOut(pending_.data(), pending_.size());
}

void TextWriter::CutTailBeforeWriting() {
  // The old tail (a Ctrl-Z and what followed it) goes where the new text is shorter than it.
  // Cut first: the Ctrl-Z at the start stays until the write covers it, so readers see the old
  // text until then, and the new text whole after it.
  const uint64_t end = write_offset_ + pending_.size();
  if (end >= size_at_open_) return;
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
    throw FileFailure(errno, FileOperation::kWrite, name_);
  }
}

void TextWriter::Sync() {
  Flush();
  if (::fsync(fd_) != 0) throw FileFailure(errno, FileOperation::kWrite, name_);
}

void TextWriter::TruncateTo(uint64_t size) {
  pending_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw FileFailure(errno, FileOperation::kWrite, name_);
  }
  write_offset_ = size;
}

void TextWriter::WriteOut(const char* bytes, size_t count) {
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

void TextWriter::StartWriteBack() {
  if (appending_ || write_offset_ < written_back_ + kWriteBackEvery) return;
  // Only a start: the sync that makes the file durable still waits for all of it. A refusal
  // leaves it all to that sync.
  ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                    static_cast<off_t>(write_offset_ - written_back_), SYNC_FILE_RANGE_WRITE);
  written_back_ = write_offset_;
}

bool TextWriter::InStepWith(uint64_t offset) const {
  return (offset - (write_offset_ + pending_.size())) % PageBuffer::kPage == 0;
}

void TextWriter::CopyFrom(int source, uint64_t offset, uint64_t count) {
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

size_t TextWriter::CopyBySystem(int source, uint64_t offset, size_t count) {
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

size_t TextWriter::CopyThroughBuffer(int source, uint64_t offset, size_t count) {
  if (copy_buffer_.empty()) copy_buffer_.resize(kCopyBlock);
  // The first block ends on a page of this file, so that every later one covers whole pages.
  const size_t want = std::min(count, kCopyBlock - write_offset_ % PageBuffer::kPage);
  const ssize_t got = ReadAt(source, copy_buffer_.data(), want, offset);
  if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
  if (got == 0) throw Failure(FailureCode::kInputPastEnd);
  WriteOut(copy_buffer_.data(), static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

}  // namespace zimvel
