#include "store/memo_pieces.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "store/clean_lines.h"
#include "store/end_mark.h"
#include "store/processors.h"
#include "store/quiet_thread.h"
#include "store/read_at.h"
#include "store/wait_flag.h"

namespace zimvel {
namespace {

constexpr size_t kPage = 4096;
// The bytes before a piece, read with it: an end line at its start is told by the line before.
constexpr size_t kBefore = 128;
// The scans may load up to 64 bytes past what was read.
constexpr size_t kSlack = 64;
// Read with the piece at once: most memos that cross its end end within it.
constexpr uint64_t kFirstOverrun = 1024;
constexpr size_t kMostWorkers = 8;

// How long a thread gives up its turn before it sleeps. For the piece before (its count, or
// its output for the writer) long enough to ride out a worker's usual delays: sleeping and
// waking each time would cost more than the waits. For a formatter to come free, short: that
// waits for the output's reader, which may be slow for as long as it likes.
constexpr std::chrono::microseconds kPatienceForNeighbours{200};
constexpr std::chrono::microseconds kPatienceForOutput{20};

// Each on cache lines of its own: the workers wait on the pieces next to the ones they fill.
struct alignas(64) Piece {
  WaitFlag numbered;
  WaitFlag formatted;
  WaitFlag written;
  // Before numbered: the piece is clean (and read whole), and how many memos start in it: one
  // past each end line whose line feed lies in it, and the first piece's first memo.
  bool plain = false;
  uint64_t starting = 0;
  // Set with numbered: the number of its first memo is known (every piece up to it plain).
  bool numbers_known = false;
  uint64_t first = 0;
  // Before formatted: how many of its memos were formatted, in order; where the first one not
  // formatted starts (when one was looked at); whether they were all of them.
  uint64_t memos = 0;
  bool looked = false;
  uint64_t resume = 0;
  bool whole = false;
  PieceFormatter* by = nullptr;
};

// A worker's read buffer: the bytes before the piece just below a page, the piece on it (the
// kernel copies into a page-aligned buffer fastest), then the overrun and the scans' slack.
// Left unfilled: the pages of the overrun are touched only where a memo needs them. With it,
// where each end line in the piece ends, as the count found them.
class Window {
 public:
  explicit Window(const PieceSizes& sizes)
      : size_(kPage + sizes.piece + sizes.overrun + kSlack + kPage),
        ends_(new uint32_t[CountStretchEndsRoom(sizes.piece)]) {
    memory_ = static_cast<char*>(std::aligned_alloc(kPage, (size_ + kPage - 1) / kPage * kPage));
    if (memory_ == nullptr) throw std::bad_alloc();
  }
  ~Window() { std::free(memory_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  char* Piece() { return memory_ + kPage; }
  uint32_t* Ends() { return ends_.get(); }

 private:
  size_t size_;
  std::unique_ptr<uint32_t[]> ends_;
  char* memory_;
};

class Pieces {
 public:
  Pieces(int fd, uint64_t from, uint64_t to, uint64_t first_number, const PieceSizes& sizes,
         const std::vector<std::unique_ptr<PieceFormatter>>& formatters)
      : formatters_(formatters),
        fd_(fd),
        from_(from),
        to_(to),
        first_number_(first_number),
        sizes_(sizes),
        count_((to - from + sizes.piece - 1) / sizes.piece),
        pieces_(count_) {}

  uint64_t Count() const { return count_; }
  uint64_t Start(uint64_t i) const { return from_ + i * sizes_.piece; }
  uint64_t End(uint64_t i) const { return std::min(to_, Start(i + 1)); }
  Piece& At(uint64_t i) { return pieces_[i]; }

  // The worker's loop: piece after piece, each formatted and held until the writer has
  // written it, so that no more pieces are in flight than there are workers.
  void Work(Window& window) {
    while (!stop_.load(std::memory_order_acquire)) {
      const uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      Piece& piece = pieces_[i];
      Look(i, window);
      piece.formatted.Set();
    }
  }

  // The writer: piece i's output is out.
  void Written(uint64_t i) { pieces_[i].written.Set(); }
  // Every worker let go, none taking another piece.
  void Stop() {
    stop_.store(true, std::memory_order_release);
    for (uint64_t i = 0; i < count_; ++i) Written(i);
  }

 private:
  void Look(uint64_t i, Window& window) {
    Piece& piece = pieces_[i];
    char* const begin = window.Piece();
    const uint64_t start = Start(i);
    const size_t length = static_cast<size_t>(End(i) - start);
    const size_t before = i == 0 ? 0 : kBefore;
    // The first piece starts with a title: NULs before it, as the count wants.
    if (i == 0) std::memset(begin - kBefore, 0, kBefore);
    size_t window_end = 0;  // bytes read from the piece's start on
    const size_t first_read =
        length + static_cast<size_t>(std::min({kFirstOverrun, sizes_.overrun, to_ - End(i)}));
    const ssize_t got = ReadAt(fd_, begin - before, before + first_read, start - before);
    if (got >= 0 && static_cast<size_t>(got) >= before + length) {
      window_end = static_cast<size_t>(got) - before;
      std::memset(begin + window_end, 0, kSlack);
      const StretchEnds ends = CountStretchEnds(begin, begin + length, window.Ends());
      piece.plain = ends.plain;
      piece.starting = ends.ends + (i == 0 ? 1 : 0);
    }
    if (i == 0) {
      piece.numbers_known = piece.plain;
      piece.first = first_number_;
    } else {
      Piece& last = pieces_[i - 1];
      last.numbered.Await(kPatienceForNeighbours);
      piece.numbers_known = piece.plain && last.numbers_known;
      piece.first = last.first + last.starting;
    }
    piece.numbered.Set();
    if (!piece.numbers_known) return;
    // The formatter of the piece as many pieces back, once that piece is written out: no more
    // output is held than there are formatters.
    const size_t slots = formatters_.size();
    if (i >= slots) {
      pieces_[i - slots].written.Await(kPatienceForOutput);
    }
    if (stop_.load(std::memory_order_acquire)) return;
    PieceFormatter& formatter = *formatters_[i % slots];
    piece.by = &formatter;
    try {
      formatter.Clear();
      Format(i, window, window_end, formatter);
    } catch (const std::exception&) {
      piece.memos = 0;
      piece.whole = false;
    }
  }

  // The memos that start in piece i, each formatted once it is known whole and clean: those
  // that end in it end where the count found its end lines.
  void Format(uint64_t i, Window& window, size_t window_end, PieceFormatter& formatter) {
    Piece& piece = pieces_[i];
    const char* const begin = window.Piece();
    const uint32_t* const ends = window.Ends();
    const uint64_t start = Start(i);
    const size_t length = static_cast<size_t>(End(i) - start);
    // The first piece's first memo starts at its start; any other's past its first end line.
    const uint64_t end_lines = piece.starting - (i == 0 ? 1 : 0);
    uint64_t next_end = 0;
    size_t at = 0;
    if (i > 0) {
      if (end_lines == 0) {
        piece.whole = true;  // no memo starts in it
        return;
      }
      at = ends[next_end++];
    }
    // Until the memos are done, none of them: a formatter that fails leaves a piece's output
    // half made, and the memos are read again memo by memo.
    piece.looked = true;
    piece.resume = start + at;
    const uint64_t first = piece.first;
    uint64_t memos = 0;
    while (at <= length) {
      // A memo that ends in the piece is clean, as the piece is; the one crossing its end is
      // looked at with the bytes past it.
      size_t memo_length = 0;
      if (next_end < end_lines) {
        memo_length = ends[next_end++] - at;
      } else {
        const CleanLines memo =
            ScanCleanLines(begin + at, begin + window_end, StopAt::kEndLinePastTitle);
        if (!memo.end_line) {
          if (!ReadOn(i, window, window_end)) break;
          continue;
        }
        memo_length = memo.length;
      }
      formatter.Memo(first + memos, std::string_view(begin + at, memo_length - 4));
      ++memos;
      at += memo_length;
    }
    piece.memos = memos;
    piece.resume = start + at;
    piece.whole = at > length && memos == piece.starting;
  }

  // More of the memo crossing the piece's end, up to the overrun: false when none is left.
  bool ReadOn(uint64_t i, Window& window, size_t& window_end) {
    char* const begin = window.Piece();
    const uint64_t start = Start(i);
    const uint64_t most = std::min(to_, End(i) + sizes_.overrun) - start;
    if (window_end >= most) return false;
    const ssize_t got =
        ReadAt(fd_, begin + window_end, static_cast<size_t>(most - window_end), start + window_end);
    if (got <= 0) return false;
    window_end += static_cast<size_t>(got);
    std::memset(begin + window_end, 0, kSlack);
    return true;
  }

  const std::vector<std::unique_ptr<PieceFormatter>>& formatters_;
  const int fd_;
  const uint64_t from_;
  const uint64_t to_;
  const uint64_t first_number_;
  const PieceSizes sizes_;
  const uint64_t count_;
  std::vector<Piece> pieces_;
  std::atomic<uint64_t> next_{0};
  std::atomic<bool> stop_{false};
};

struct Worker {
  std::unique_ptr<Window> window;
  std::thread thread;
};

}  // namespace

size_t PieceWorkers() {
  // The caller's thread writes; the rest of the machine formats.
  return std::min<size_t>(kMostWorkers, AllowedProcessors() - 1);
}

PieceResult FormatMemosInPieces(int fd, uint64_t from, uint64_t to, uint64_t first_number,
                                size_t workers_wanted,
                                const std::vector<std::unique_ptr<PieceFormatter>>& formatters,
                                const std::function<void(std::string_view)>& write,
                                const PieceSizes& sizes) {
  PieceResult result{0, from, from};
  if (to <= from || to - from < sizes.least || workers_wanted == 0 || formatters.empty() ||
      sizes.piece < kBefore || sizes.piece > UINT32_MAX) {  // the ends are kept in 32 bits
    return result;
  }
  Pieces pieces(fd, from, to, first_number, sizes, formatters);
  std::vector<Worker> workers(workers_wanted);
  size_t started = 0;
  try {
    for (; started < workers.size(); ++started) {
      Worker& worker = workers[started];
      worker.window = std::make_unique<Window>(sizes);
      worker.thread = ThreadWithoutSignals([&pieces, &worker] { pieces.Work(*worker.window); });
    }
  } catch (const std::exception&) {
    // Fewer workers, or none.
  }
  const auto finish = [&] {
    pieces.Stop();
    for (size_t w = 0; w < started; ++w) workers[w].thread.join();
  };
  if (started == 0) return result;
  try {
    for (uint64_t i = 0; i < pieces.Count(); ++i) {
      Piece& piece = pieces.At(i);
      piece.formatted.Await(kPatienceForNeighbours);
      if (piece.memos > 0) write(piece.by->Made());
      result.memos += piece.memos;
      if (piece.looked) result.resume = piece.resume;
      if (!piece.whole) {
        result.careful_to = std::max(pieces.End(i), result.resume + 1);
        break;
      }
      pieces.Written(i);
      result.careful_to = result.resume;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

}  // namespace zimvel
