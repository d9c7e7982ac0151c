// Reading a file or a pipe whole, for the text a command takes in.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace zimvel {

// All of what `fd` gives, to its end, into `text`. False, with errno saying why, when a read
// fails.
inline bool ReadToEnd(int fd, std::string& text) {
  text.clear();
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(block, static_cast<size_t>(got));
  }
}

}  // namespace zimvel
