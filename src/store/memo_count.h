// Counting the memos of a long stretch of the data file on a few threads at once, each
// reading and looking at pieces of its own: what keeps the passes that only count (the memo
// list's, the memo screen's search) near the speed of a bare read on a large file.
#pragma once

#include <cstdint>

namespace zimvel {

struct CountedMemos {
  uint64_t memos = 0;       // whole memos counted from `from`
  uint64_t resume = 0;      // just past the end line of the last of them: a title starts there
  uint64_t last_start = 0;  // where the last of them starts
};

// The files at least this long from where the count starts are counted by pieces.
inline constexpr uint64_t kCountByPiecesFrom = uint64_t{2} << 20;

// From `from`, the start of a title, towards `to`: the whole memos of clean text, counted in
// pieces read and looked at apart, up to the first piece that needs careful reading (or that
// would reach `most` memos); fewer than `most`. Reading the rest, memo by memo and line by line
// as ever, is the caller's. Nothing is counted where the threads cannot be started or a read
// fails: the caller's own reading meets the failure.
CountedMemos CountMemosInPieces(int fd, uint64_t from, uint64_t to, uint64_t most);

}  // namespace zimvel
