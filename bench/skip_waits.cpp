// Loaded into the real program with LD_PRELOAD by bench/paint_cost.sh, so that the screens paced
// by pauses (the memo list's title a second, the memo screen's line a second) run through at
// once: a poll() that would wait for a time with nothing ready returns at once, and the
// monotonic clock moves on by the time it would have waited. A wait without a time limit (for a
// key, the input watcher's) waits as ever. What is left to measure is the program's own work
// between its waits, and what it paints, as it paints it.
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <atomic>

namespace {

constexpr long long kNanoseconds = 1'000'000'000;
std::atomic<long long> g_skipped_ns{0};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const Poll real = Next<Poll>("poll");
  if (timeout_ms <= 0) return real(fds, count, timeout_ms);
  const int ready = real(fds, count, 0);
  if (ready != 0) return ready;
  g_skipped_ns.fetch_add(timeout_ms * 1'000'000LL, std::memory_order_relaxed);
  return 0;
}

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
  using ClockGetTime = int (*)(clockid_t, timespec*);
  static const ClockGetTime real = Next<ClockGetTime>("clock_gettime");
  const int result = real(clock, time);
  if (result != 0 || (clock != CLOCK_MONOTONIC && clock != CLOCK_MONOTONIC_RAW &&
                      clock != CLOCK_MONOTONIC_COARSE && clock != CLOCK_BOOTTIME)) {
    return result;
  }
  const long long ns = time->tv_nsec + g_skipped_ns.load(std::memory_order_relaxed);
  time->tv_sec += static_cast<time_t>(ns / kNanoseconds);
  time->tv_nsec = static_cast<long>(ns % kNanoseconds);
  return result;
}
