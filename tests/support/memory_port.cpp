/*
 * Collects the bytes of each opening as a separate job; an open or write told to fail throws
 * before it records anything.
 */
#include "support/memory_port.h"

#include <stdexcept>

namespace zimvel {

void MemoryPort::Open() {
  if (open_) return;
  if (refuse_open) throw Failure(*refuse_open);
  open_ = true;
  jobs_.emplace_back();
}

void MemoryPort::Write(std::string_view bytes) {
  if (!open_) throw std::logic_error("written to a memory port that is not open");
  if (refuse_write) throw Failure(*refuse_write);
  jobs_.back().append(bytes);
  bytes_.append(bytes);
  if (after_write) after_write(bytes_);
}

void MemoryPort::Close() {
  if (!open_) return;
  // Closed even if the refusal below throws, so a second Close returns quietly.
  open_ = false;
  if (refuse_close) throw Failure(*refuse_close);
}

}  // namespace zimvel
