#include "store/wait_flag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zimvel {
namespace {

// The kernel waits on the word itself.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// The futex calls themselves, on the flag's word: with the word saying when a waiter may be
// asleep, Set asks the kernel for nothing in the usual case, and the protocol is all here.
void SleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
}

void WakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

}  // namespace

void WaitFlag::Set() {
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleeper) WakeAll(state_);
}

void WaitFlag::Await(std::chrono::microseconds patience) {
  // A few loads first: most waits end within them.
  for (int spin = 0; spin < 64; ++spin) {
    if (IsSet()) return;
#if defined(__SSE2__)
    _mm_pause();
#endif
  }
  const auto until = std::chrono::steady_clock::now() + patience;
  for (int turn = 1; !IsSet(); ++turn) {
    // The clock is read every sixteenth turn.
    if (turn % 16 != 0 || std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      continue;
    }
    for (;;) {
      uint32_t state = state_.load(std::memory_order_acquire);
      if (state == kSet) return;
      if (state == kUnset &&
          !state_.compare_exchange_strong(state, kSleeper, std::memory_order_acq_rel)) {
        continue;  // set meanwhile, or another waiter said it sleeps
      }
      SleepWhile(state_, kSleeper);  // returns at once unless the word still says so
    }
  }
}

}  // namespace zimvel
