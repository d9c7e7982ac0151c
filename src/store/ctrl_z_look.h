// The look for the first Ctrl-Z of the data file, where every reader stops, before a memo is
// appended: the memo must not land behind it, hidden. Every byte is looked at, so on a large
// file the look runs in pieces on a few threads at once, each piece read and searched apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zimvel {

// Files at least this long are looked at in pieces on a few threads; shorter ones are read
// as fast by one thread as threads are started.
inline constexpr uint64_t kCtrlZLookByPiecesFrom = uint64_t{2} << 20;
// The bytes one thread reads and searches at a time (still in its L2 cache as it searches).
inline constexpr size_t kCtrlZLookPiece = size_t{64} << 10;
// The threads that look beside the caller's: up to seven, one fewer than the processors the
// program may use.
int CtrlZLookHelpers();

// Where the first Ctrl-Z among the first `size` bytes of the open file `fd` stands (0-based),
// or where those bytes end: `size`, or less when the file was cut meanwhile. The read's
// Failure when a read fails before any Ctrl-Z is found.
uint64_t FirstCtrlZ(int fd, uint64_t size);

// The same in pieces of `piece` bytes on the caller's thread and up to `helpers` more, each
// handling no signal (fewer, or none, where threads cannot be started); the first Ctrl-Z is the
// lowest found. FirstCtrlZ's form for a large file; given its sizes apart for the tests.
uint64_t FirstCtrlZInPieces(int fd, uint64_t size, size_t piece, int helpers);

}  // namespace zimvel
