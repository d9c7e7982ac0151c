// Copying what a reader passes over into a writer: bytes passed on as they stand gather into
// one run of the file, handed on when the copy writes a line of its own, the reader's buffer
// moves on, or the operation ends: a long run goes from file to file by the system, never
// through this program, a short one from the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/line_reader.h"
#include "store/text_writer.h"

namespace zimvel {

class RunCopy {
 public:
  // Copies from the open file `fd` as `from` reads it (both must outlive the copy).
  RunCopy(int fd, const LineReader& from) : fd_(fd), from_(from) {}

  // Forgets a run left by a copy that failed part-way: it goes nowhere.
  void Forget() { run_length_ = 0; }
  // `count` bytes of the reader's buffer from `bytes`, passed on to `to` as they stand.
  void PassOn(TextWriter& to, const char* bytes, size_t count);
  // The line `line` the reader just took, from byte `start` (0-based): passed on as it stands
  // when the file holds it as PendLine writes it, else written by PendLine; a last line ending
  // in a line feed goes on with no line end, as the readers take it back.
  void PassOnLine(TextWriter& to, uint64_t start, const std::string& line);
  // Hands the run on to where it goes.
  void HandOn();
  // The reader's buffer is about to move on: a short run goes from it while it holds it.
  void BeforeBufferMoves();

 private:
  // Adds `count` bytes from byte `start` to the run; false, the run handed on, when they cannot
  // start one: they would land out of step with the pages of `to` (TextWriter::InStepWith).
  bool JoinRun(TextWriter& to, uint64_t start, uint64_t count);
  bool HoldsAsWritten(uint64_t start, uint64_t length, const std::string& line);

  int fd_;
  const LineReader& from_;
  // The run of bytes from run_start_ passed on to run_to_ as they stand, not yet handed on;
  // the line a check reads back from the file.
  TextWriter* run_to_ = nullptr;
  uint64_t run_start_ = 0;
  uint64_t run_length_ = 0;
  std::string line_check_;
};

}  // namespace zimvel
