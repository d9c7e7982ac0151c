// Writing out every memo of a long stretch of the data file on a few threads at once: each
// worker reads a piece of its own, counts the memos that start in it, learns their numbers from
// the pieces before it, and turns them into output of its own; one writer hands the pieces'
// output on strictly in order. What keeps the commands that write every memo (list, export)
// near the speed of a bare read. Only clean text is taken this way: the first piece that needs
// careful reading ends the pass, and the caller reads on from where it stopped, memo by memo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zimvel {

// One worker's output, made on the worker's thread.
class PieceFormatter {
 public:
  virtual ~PieceFormatter() = default;
  // Memo `number`, of plain lines that lie whole in the buffer: the title and every body line
  // as the file holds them, each ending CR LF, the end line left out. The 64 bytes past them
  // are readable too.
  virtual void Memo(uint64_t number, std::string_view lines) = 0;
  // What the memos since the last Clear made, for the writer; valid until the next Memo.
  virtual std::string_view Made() = 0;
  virtual void Clear() = 0;
};

struct PieceSizes {
  uint64_t piece = uint64_t{64} << 10;    // bytes a worker reads and looks at
  uint64_t overrun = uint64_t{16} << 10;  // read on past it, at most, for the memo crossing its end
  uint64_t least = uint64_t{2} << 20;     // stretches shorter than this are not worth threads
};

// How many workers the pieces get on this machine (0: none, read memo by memo), and how many
// formatters they want: a piece's output waits for those before it, so a few more than them,
// and a worker held up for a moment (by the system, on a shared machine) holds up no other.
size_t PieceWorkers();
inline size_t PieceFormatters(size_t workers) {
  return workers + 4;
}

struct PieceResult {
  uint64_t memos = 0;   // memos written, in order, numbered from `first_number`
  uint64_t resume = 0;  // where the first memo not written starts (0-based): a title starts there
  // Where the pass met text it cannot take by pieces: the caller reads memo by memo at least
  // up to the first memo that starts at or past it.
  uint64_t careful_to = 0;
};

// From `from`, the start of a title, towards `to`: the memos of clean text, a piece at a time
// on `workers` threads, each piece's handed to a formatter of its own (the formatters taken in
// turn, a piece's once the piece as many back is written: they bound the output held) and what
// it made to `write`, in the memos' order, on the caller's thread. Nothing is written where the
// stretch is short or the threads cannot be started; a read that fails ends the pass there (the
// caller's own reading meets the failure). What `write` throws ends the pass and goes on to the
// caller.
PieceResult FormatMemosInPieces(int fd, uint64_t from, uint64_t to, uint64_t first_number,
                                size_t workers,
                                const std::vector<std::unique_ptr<PieceFormatter>>& formatters,
                                const std::function<void(std::string_view)>& write,
                                const PieceSizes& sizes = {});

}  // namespace zimvel
