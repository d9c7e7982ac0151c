/*
 * Holds local time as microseconds since the epoch with no time zone, so Advance can add to it
 * plainly and Now lets the calendar types carry over midnight or a month's end. Advance moves the
 * monotonic clock by the same amount.
 */
#include "support/fake_clock.h"

namespace zimvel::testing {

using namespace std::chrono;

FakeClock::FakeClock(LocalTime local) {
  SetLocal(local);
}

void FakeClock::SetLocal(LocalTime local) {
  const sys_days day = year_month_day{year(local.year), month(static_cast<unsigned>(local.month)),
                                      std::chrono::day(static_cast<unsigned>(local.day))};
  local_ = day + hours(local.hour) + minutes(local.minute) + seconds(local.second) +
           microseconds(local.microsecond);
}

LocalTime FakeClock::Now() const {
  const sys_days day = floor<days>(local_);
  const year_month_day date{day};
  const hh_mm_ss time{local_ - day};
  return {static_cast<int>(date.year()),
          static_cast<int>(unsigned(date.month())),
          static_cast<int>(unsigned(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(time.subseconds().count())};
}

void FakeClock::Advance(Duration by) {
  mono_ += by;
  local_ += duration_cast<microseconds>(by);
  // A step that passes the moment still gets the whole jump, once: 10 s forward over a one-hour
  // jump reads 1 h 10 s later.
  if (jump_ && mono_ >= jump_->when) {
    local_ += jump_->by;
    jump_.reset();
  }
}

}  // namespace zimvel::testing
