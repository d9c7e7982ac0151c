// The memos of a long stretch counted in pieces (CountMemosInPieces) on a thread of its own,
// while the caller's thread goes on with something else: a rewrite copies the memos before the
// chosen one from file to file while they are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "store/memo_count.h"

namespace zimvel {

class CountAhead {
 public:
  // Starts counting the whole memos from `from` (the start of a title) towards `to`, fewer than
  // `most`, as CountMemosInPieces counts them; where no thread can be started, counts here and
  // now. The thread handles no signal.
  CountAhead(int fd, uint64_t from, uint64_t to, uint64_t most);
  // Waits for the count: nothing outlives the stretch's reading.
  ~CountAhead();
  CountAhead(const CountAhead&) = delete;
  CountAhead& operator=(const CountAhead&) = delete;

  // The count is in: Wait returns at once.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // The count, once it is in.
  const CountedMemos& Wait();

 private:
  CountedMemos counted_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace zimvel
