#include "store/memo_count.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "store/clean_lines.h"
#include "store/page_buffer.h"
#include "store/quiet_thread.h"

namespace zimvel {
namespace {

// A piece each thread reads (and still finds in its L2 cache as it looks at it), and the
// bytes before it read too, so that it can be looked at by itself.
constexpr uint64_t kPiece = uint64_t{256} << 10;
constexpr size_t kBefore = 128;
constexpr int kHelpers = 2;  // threads beside the caller's

struct Piece {
  StretchEnds ends;
  std::atomic<bool> done{false};
};

class Pieces {
 public:
  Pieces(int fd, uint64_t from, uint64_t to)
      : fd_(fd), from_(from), count_((to - from + kPiece - 1) / kPiece), pieces_(count_) {}

  uint64_t Count() const { return count_; }
  uint64_t Start(uint64_t i) const { return from_ + i * kPiece; }
  const Piece& At(uint64_t i) const { return pieces_[i]; }
  void Stop() { stop_.store(true, std::memory_order_relaxed); }

  // Room for a piece and the bytes before it, in a buffer that starts on a page.
  static void MakeRoom(PageBuffer& buffer) { buffer.resize(PageBuffer::kPage + kPiece + 64); }

  // Takes the next piece nobody has taken and looks at it, in `buffer` (made room in);
  // false when none is left.
  bool WorkOnOne(PageBuffer& buffer) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    const uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) return false;
    pieces_[i].ends = Look(i, buffer);
    pieces_[i].done.store(true, std::memory_order_release);
    return true;
  }

 private:
  StretchEnds Look(uint64_t i, PageBuffer& buffer) {
    // The piece lands on a page of the buffer (the kernel copies into one fastest), the bytes
    // before it just below; the first piece starts with a title, and has NULs before it.
    char* piece = buffer.data() + PageBuffer::kPage;
    uint64_t start = Start(i);
    uint64_t before = i == 0 ? 0 : kBefore;
    std::memset(piece - kBefore, 0, kBefore);
    char* into = piece - before;
    size_t want = static_cast<size_t>(kPiece + before);
    size_t got = 0;
    while (got < want) {
      const ssize_t n =
          ::pread(fd_, into + got, want - got, static_cast<off_t>(start - before + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {};  // the caller's reading meets the failure
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < before) return {};
    return CountStretch(piece, piece + (got - before));
  }

  const int fd_;
  const uint64_t from_;
  const uint64_t count_;
  std::vector<Piece> pieces_;
  std::atomic<uint64_t> next_{0};
  std::atomic<bool> stop_{false};
};

// The helpers' buffers start on a page too, with room for the bytes before the piece.
struct Helper {
  PageBuffer buffer;
  std::thread thread;
};

}  // namespace

CountedMemos CountMemosInPieces(int fd, uint64_t from, uint64_t to, uint64_t most) {
  CountedMemos counted{0, from, from};
  // A few thousand memos are read as fast by one thread as threads are started.
  if (to <= from || to - from < kCountByPiecesFrom || most < 4096) return counted;
  Pieces pieces(fd, from, to);
  Helper helpers[kHelpers];
  PageBuffer own;
  try {
    Pieces::MakeRoom(own);
  } catch (const std::bad_alloc&) {
    return counted;
  }
  int started = 0;
  try {
    for (; started < kHelpers; ++started) {
      Helper& helper = helpers[started];
      Pieces::MakeRoom(helper.buffer);
      helper.thread = ThreadWithoutSignals([&pieces, &helper] {
        while (pieces.WorkOnOne(helper.buffer)) {
        }
      });
    }
  } catch (const std::exception&) {
    // Fewer helpers, or none: the caller's thread does the rest.
  }
  // The pieces in order, while each can be counted by itself and the count stays short of
  // `most`; the caller's thread works on pieces while it waits for the next.
  for (uint64_t i = 0; i < pieces.Count(); ++i) {
    const Piece& piece = pieces.At(i);
    while (!piece.done.load(std::memory_order_acquire)) {
      if (!pieces.WorkOnOne(own)) std::this_thread::yield();
    }
    const StretchEnds& ends = piece.ends;
    if (!ends.plain || counted.memos + ends.ends >= most) break;
    if (ends.ends == 0) continue;
    counted.last_start = ends.ends >= 2 ? pieces.Start(i) + ends.before_last_end : counted.resume;
    counted.resume = pieces.Start(i) + ends.last_end;
    counted.memos += ends.ends;
  }
  pieces.Stop();
  for (int h = 0; h < started; ++h) helpers[h].thread.join();
  return counted;
}

}  // namespace zimvel
