// The flags the pieces of a long pass wait on: a chain of them handed from thread to thread,
// each waiter out of patience at once so that it sleeps, must run to its end in order. A
// wake-up missed leaves the chain asleep for good, which the test reports instead of hanging.
#include "store/wait_flag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zimvel {
namespace {

// Link k waits for link k - 1 and then sets its own flag, the links taken in turn by
// `threads` threads; returns the links that ran in their place.
int RunChain(int links, int threads, std::chrono::microseconds patience) {
  std::deque<WaitFlag> flags(static_cast<size_t>(links));
  int next = 0;  // written only by the link whose turn it is
  int in_place = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int k = t; k < links; k += threads) {
        if (k > 0) flags[static_cast<size_t>(k - 1)].Await(patience);
        if (next == k) ++in_place;
        next = k + 1;
        flags[static_cast<size_t>(k)].Set();
      }
    });
  }
  // The test's own watch: a chain that has not ended after a minute never will.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) {
      std::fprintf(stderr, "a waiter was never woken: the chain is asleep\n");
      std::abort();
    }
  });
  for (std::thread& worker : workers) worker.join();
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watch.join();
  return in_place;
}

TEST(WaitFlag, AChainOfSleepingWaitersRunsToItsEndInOrder) {
  const int threads =
      static_cast<int>(std::max(2u, std::min(8u, std::thread::hardware_concurrency())));
  for (const auto patience : {std::chrono::microseconds(0), std::chrono::microseconds(5),
                              std::chrono::microseconds(200)}) {
    EXPECT_EQ(RunChain(20'000, threads, patience), 20'000) << patience.count() << " us";
  }
}

TEST(WaitFlag, ManyWaitersOnOneFlagAllWake) {
  for (int round = 0; round < 200; ++round) {
    WaitFlag flag;
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < 4; ++w) {
      waiters.emplace_back([&] {
        flag.Await(std::chrono::microseconds(0));
        if (flag.IsSet()) ++woke;
      });
    }
    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    flag.Set();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(woke, 4);
  }
}

}  // namespace
}  // namespace zimvel
