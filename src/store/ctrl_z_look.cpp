#include "store/ctrl_z_look.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/page_buffer.h"
#include "store/processors.h"
#include "store/quiet_thread.h"
#include "store/read_at.h"

namespace zimvel {
namespace {

constexpr uint64_t kNotFound = UINT64_MAX;

// Block after block from the first byte, on the caller's thread alone. Bytes past `size`
// (written since it was taken) are not looked at, as in pieces.
uint64_t LookOnOneThread(int fd, uint64_t size) {
  PageBuffer block;
  block.resize(kCtrlZLookPiece);
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCtrlZLookPiece, size - at));
    const ssize_t got = ReadAt(fd, block.data(), want, at);
    if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
    if (got == 0) return at;  // cut meanwhile
    if (const void* ctrl_z = std::memchr(block.data(), kCtrlZ, static_cast<size_t>(got))) {
      return at + static_cast<uint64_t>(static_cast<const char*>(ctrl_z) - block.data());
    }
    at += static_cast<uint64_t>(got);
  }
  return size;
}

// What one piece held, once `done`.
struct PieceLook {
  int error = 0;                // the errno of a read that failed
  size_t got = 0;               // the bytes read: fewer than the piece where the file ends
  uint64_t ctrl_z = kNotFound;  // the first Ctrl-Z, counted from the piece's start
  std::atomic<bool> done{false};
};

// The pieces of the first `size` bytes, taken in turn by whichever thread is free. A piece
// that ends the look (a Ctrl-Z, the file's end, a failed read) leaves the pieces after it
// to nobody.
class LookPieces {
 public:
  LookPieces(int fd, uint64_t size, size_t piece)
      : fd_(fd), size_(size), piece_(piece), count_((size + piece - 1) / piece), looks_(count_) {}

  uint64_t Count() const { return count_; }
  uint64_t Start(uint64_t i) const { return i * piece_; }
  size_t Length(uint64_t i) const {
    return static_cast<size_t>(std::min<uint64_t>(piece_, size_ - Start(i)));
  }
  const PieceLook& At(uint64_t i) const { return looks_[i]; }
  void Stop() { stop_.store(true, std::memory_order_relaxed); }

  // Takes the next piece nobody has taken and looks at it, in `buffer` (room for a piece);
  // false when none is left that is still wanted.
  bool WorkOnOne(char* buffer) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    const uint64_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_ || i > last_wanted_.load(std::memory_order_relaxed)) return false;
    Look(i, buffer);
    return true;
  }

 private:
  void Look(uint64_t i, char* buffer) {
    PieceLook& look = looks_[i];
    const size_t want = Length(i);
    const ssize_t got = ReadAt(fd_, buffer, want, Start(i));
    if (got < 0) {
      look.error = errno;
    } else {
      look.got = static_cast<size_t>(got);
      if (const void* ctrl_z = std::memchr(buffer, kCtrlZ, look.got)) {
        look.ctrl_z = static_cast<uint64_t>(static_cast<const char*>(ctrl_z) - buffer);
      }
    }
    if (look.error != 0 || look.ctrl_z != kNotFound || look.got < want) WantNonePast(i);
    look.done.store(true, std::memory_order_release);
  }

  void WantNonePast(uint64_t i) {
    uint64_t last = last_wanted_.load(std::memory_order_relaxed);
    while (i < last && !last_wanted_.compare_exchange_weak(last, i, std::memory_order_relaxed)) {
    }
  }

  const int fd_;
  const uint64_t size_;
  const size_t piece_;
  const uint64_t count_;
  std::vector<PieceLook> looks_;
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> last_wanted_{UINT64_MAX};
  std::atomic<bool> stop_{false};
};

struct Helper {
  PageBuffer buffer;
  std::thread thread;
};

}  // namespace

int CtrlZLookHelpers() {
  constexpr size_t kMostHelpers = 7;
  return static_cast<int>(std::min(kMostHelpers, AllowedProcessors() - 1));
}

uint64_t FirstCtrlZ(int fd, uint64_t size) {
  if (size < kCtrlZLookByPiecesFrom) return LookOnOneThread(fd, size);
  return FirstCtrlZInPieces(fd, size, kCtrlZLookPiece, CtrlZLookHelpers());
}

uint64_t FirstCtrlZInPieces(int fd, uint64_t size, size_t piece, int helpers) {
  if (size == 0) return 0;
  LookPieces pieces(fd, size, piece);
  PageBuffer own;
  own.resize(piece);
  std::vector<Helper> helping(static_cast<size_t>(std::max(helpers, 0)));
  size_t started = 0;
  try {
    for (; started < helping.size(); ++started) {
      Helper& helper = helping[started];
      helper.buffer.resize(piece);
      helper.thread = ThreadWithoutSignals([&pieces, &helper] {
        while (pieces.WorkOnOne(helper.buffer.data())) {
        }
      });
    }
  } catch (const std::exception&) {
    // Fewer helpers, or none: the caller's thread does the rest.
  }
  // The pieces in order, up to the first that ends the look: as the look block by block from
  // the first byte would end, with the same answer. The caller's thread works on pieces while
  // it waits for the next.
  uint64_t end = size;
  int error = 0;
  for (uint64_t i = 0; i < pieces.Count(); ++i) {
    const PieceLook& look = pieces.At(i);
    while (!look.done.load(std::memory_order_acquire)) {
      if (!pieces.WorkOnOne(own.data())) std::this_thread::yield();
    }
    if (look.error != 0) {
      error = look.error;
      break;
    }
    if (look.ctrl_z != kNotFound) {
      end = pieces.Start(i) + look.ctrl_z;
      break;
    }
    if (look.got < pieces.Length(i)) {  // cut meanwhile
      end = pieces.Start(i) + look.got;
      break;
    }
  }
  pieces.Stop();
  for (size_t h = 0; h < started; ++h) helping[h].thread.join();
  if (error != 0) throw Failure(FailureForError(error, FileOperation::kRead));
  return end;
}

}  // namespace zimvel
