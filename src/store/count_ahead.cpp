#include "store/count_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <exception>

namespace zimvel {

CountAhead::CountAhead(int fd, uint64_t from, uint64_t to, uint64_t most)
    : counted_{0, from, from} {
  const auto count = [this, fd, from, to, most] {
    try {
      counted_ = CountMemosInPieces(fd, from, to, most);
    } catch (const std::exception&) {
      counted_ = {0, from, from};  // nothing counted: the caller reads it all with care
    }
    done_.store(true, std::memory_order_release);
  };
  // No signal is handled on the thread: the program's handlers run where it expects them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread(count);
  } catch (const std::exception&) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    count();
    return;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

CountAhead::~CountAhead() {
  if (thread_.joinable()) thread_.join();
}

const CountedMemos& CountAhead::Wait() {
  if (thread_.joinable()) thread_.join();
  return counted_;
}

}  // namespace zimvel
