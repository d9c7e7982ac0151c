// The look for the first Ctrl-Z of the data file, where every reader stops, before a memo is
// appended: the memo must not land behind it, hidden. Every byte is looked at.
#pragma once

#include <cstdint>

namespace zimvel {

// Where the first Ctrl-Z among the first `size` bytes of the open file `fd` stands (0-based),
// or where those bytes end: `size`, or less when the file was cut meanwhile. The read's
// Failure when a read fails before any Ctrl-Z is found. Read block after block from the first
// byte into a page-aligned buffer, on the caller's thread.
uint64_t FirstCtrlZ(int fd, uint64_t size);

}  // namespace zimvel
