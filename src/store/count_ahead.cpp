/*
 * Runs one count on a thread or, failing that, inline, and joins before handing out the result.
 */
#include "store/count_ahead.h"

#include <exception>

#include "store/quiet_thread.h"

namespace zimvel {

CountAhead::CountAhead(int fd, uint64_t from, uint64_t to, uint64_t most)
    : counted_{0, from, from} {
  const auto count = [this, fd, from, to, most] {
    try {
      counted_ = CountMemosInPieces(fd, from, to, most);
    } catch (const std::exception&) {
      counted_ = {0, from, from};  // nothing counted: the caller reads it all with care
    }
    // Release pairs with the acquire in Done: whoever sees true also sees counted_ written.
    done_.store(true, std::memory_order_release);
  };
  try {
    thread_ = ThreadWithoutSignals(count);
  } catch (const std::exception&) {
    count();
  }
}

CountAhead::~CountAhead() {
  if (thread_.joinable()) thread_.join();
}

const CountedMemos& CountAhead::Wait() {
  // Not joinable after an earlier Wait or an inline count.
  if (thread_.joinable()) thread_.join();
  return counted_;
}

}  // namespace zimvel
