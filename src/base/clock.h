// The clocks the console reads: local date and time of day, and a monotonic clock for every
// duration (pauses, limits), so that no wait breaks when midnight passes.
#pragma once

#include <chrono>

namespace zimvel {

using MonoTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A moment of local time.
struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
  virtual MonoTime Monotonic() const = 0;
};

// The system's clocks: local time honours TZ (and faketime); monotonic is CLOCK_MONOTONIC.
class SystemClock final : public Clock {
 public:
  LocalTime Now() const override;
  MonoTime Monotonic() const override;
};

}  // namespace zimvel
