// A clock for tests: it stands still until a test or a wait moves it, so a four-second pause
// costs no real time. Local time and the monotonic clock move together.
#pragma once

#include <optional>

#include "base/clock.h"

namespace zimvel::testing {

class FakeClock final : public Clock {
 public:
  // Starts at `local` (microseconds included).
  explicit FakeClock(LocalTime local = {2024, 12, 21, 9, 5, 7, 0});

  LocalTime Now() const override;
  MonoTime Monotonic() const override { return mono_; }

  void Advance(Duration by);
  void AdvanceTo(MonoTime when) {
    if (when > mono_) Advance(when - mono_);
  }
  void SetLocal(LocalTime local);
  // Once the monotonic clock reaches `when`, local time reads `by` further on (or back): the
  // start or end of summer time.
  void JumpLocalAt(MonoTime when, std::chrono::microseconds by) { jump_ = {when, by}; }

 private:
  struct Jump {
    MonoTime when;
    std::chrono::microseconds by;
  };
  std::chrono::sys_time<std::chrono::microseconds> local_;
  MonoTime mono_{std::chrono::hours(1000)};
  std::optional<Jump> jump_;
};

}  // namespace zimvel::testing
