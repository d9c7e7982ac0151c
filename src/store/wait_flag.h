// A flag one thread sets, once, and others wait for: the pieces of a long pass hand each other
// their counts and output this way. The usual waits are a few microseconds, one after another,
// where putting a thread to sleep and waking it would cost more than the wait, so a waiter
// first gives up its turn for a while; a long wait (the output's reader is slow, a pager waits
// for its user) sleeps, so that no processor stays busy for nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zimvel {

class WaitFlag {
 public:
  bool IsSet() const { return state_.load(std::memory_order_acquire) == kSet; }
  // Sets the flag and wakes whoever sleeps on it.
  void Set();
  // Returns once the flag is set: giving up the thread's turn for up to `patience`, then
  // asleep until Set.
  void Await(std::chrono::microseconds patience);

 private:
  // Asleep on the futex only ever after a waiter has said so, with kSleeper: Set wakes them
  // exactly when one may be asleep, and a wake-up cannot be missed.
  static constexpr uint32_t kUnset = 0;
  static constexpr uint32_t kSet = 1;
  static constexpr uint32_t kSleeper = 2;
  std::atomic<uint32_t> state_{kUnset};
};

}  // namespace zimvel
