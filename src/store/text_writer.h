// Writing a memo file: lines behind a buffer, written out in whole pages of the file, bytes of
// another file copied in by the system, and the append's one write over the old tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "store/operation_check.h"
#include "store/page_buffer.h"

namespace zimvel {

class TextWriter {
 public:
  // Writes the open file `fd` (not taken over) from byte `write_start` (0-based), its failures
  // naming `name` (which must outlive the writer). `appending`: the text waits whole for one
  // write over the old tail from `write_start` to `size_at_open`; otherwise a new file, handed
  // to the disk as it is written. `before_each` runs before each block a copy writes.
  TextWriter(int fd, bool appending, uint64_t size_at_open, uint64_t write_start,
             const OperationCheck& before_each, const std::string& name)
      : fd_(fd),
        appending_(appending),
        size_at_open_(size_at_open),
        write_start_(write_start),
        before_each_(before_each),
        name_(name),
        write_offset_(write_start) {}

  // Adds bytes to the buffered text, writing it out once it is large (never when appending).
  void Pend(const char* bytes, size_t count);
  // `text` and CR LF.
  void PendLine(std::string_view text);
  // Writes out the buffered text; Failure (Disk full, ...) when the system refuses. Text that
  // could not be written is dropped so the failure is reported once.
  void Flush() {
    if (!pending_.empty()) WritePending();
  }
  // Flushes, then makes the file's contents durable.
  void Sync();
  // Cuts the file to `size` bytes, dropping text not yet written; later lines go after it.
  void TruncateTo(uint64_t size);
  // `count` bytes of the open file `source` from byte `offset` (0-based), as they are, after
  // the text buffered so far: copied by the system from file to file, or through a large
  // buffer where the file systems refuse that. `before_each` runs before every block.
  void CopyFrom(int source, uint64_t offset, uint64_t count);
  // Bytes from `offset` of another file would land at the same place within a page here, so
  // the system can copy them page onto page.
  bool InStepWith(uint64_t offset) const;

  uint64_t SizeAtOpen() const { return size_at_open_; }
  uint64_t WriteStart() const { return write_start_; }
  // Appending: the old bytes the new text goes over (a Ctrl-Z and what followed it).
  void KeepCutOff(std::string bytes) { cut_off_ = std::move(bytes); }
  const std::string& CutOff() const { return cut_off_; }
  // Appending: the text that waits for the one write which puts it at WriteStart().
  std::string_view PendingText() const { return pending_; }
  void DropUnwritten() { pending_.clear(); }

 private:
  // Writes out the buffered text and empties the buffer, which keeps its storage.
  void WritePending();
  void WriteOut(const char* bytes, size_t count);
  // Appending: cuts off what the new text will not cover of the old tail, before the first
  // write.
  void CutTailBeforeWriting();
  // A new file: what was written is handed to the disk as it goes, so that the sync at the
  // end waits for little more than the last of it.
  void StartWriteBack();
  size_t CopyBySystem(int source, uint64_t offset, size_t count);
  size_t CopyThroughBuffer(int source, uint64_t offset, size_t count);

  int fd_;
  bool appending_;
  uint64_t size_at_open_;
  uint64_t write_start_;
  const OperationCheck& before_each_;
  const std::string& name_;
  // Appending: the old bytes from write_start_ to the end (a Ctrl-Z and what followed it).
  std::string cut_off_;
  // pending_ is written at write_offset_.
  std::string pending_;
  uint64_t write_offset_;
  // Copied from another file: whether the system refused to copy between the two, and the
  // buffer the copy goes through then.
  bool copy_refused_ = false;
  PageBuffer copy_buffer_;
  uint64_t written_back_ = 0;  // handed to the disk up to here
};

}  // namespace zimvel
