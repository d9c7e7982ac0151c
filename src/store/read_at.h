// Reading a span of a file at a position, whole: pread until `want` bytes are in or the file
// ends, through interruptions.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace zimvel {

// The bytes read (fewer than `want` only at the end of the file), or -1 with errno set.
inline ssize_t ReadAt(int fd, char* into, size_t want, uint64_t offset) {
  size_t have = 0;
  while (have < want) {
    const ssize_t got = ::pread(fd, into + have, want - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

}  // namespace zimvel
