// Test support: a clock that reads a time the test sets, so "now" and
// "today" are fixed; the clock is restored when the object goes.
#pragma once

#include <chrono>

#include "base/types/types_seam.h"

namespace tqtest {

// Points the types' clock hook at a static reader while an object lives, and passes it null on
// destruction. The time sits in one function-local static, because the hook takes a plain function
// without an object; set and advance therefore work without an instance and take effect at the
// next reading. Objects alive together share both time and hook, so the first to go unhooks the
// clock for the other.
class FixedClock {
 public:
  FixedClock(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int micro = 0) {
    set(y, mo, d, h, mi, s, micro);
    types_clock_set(&FixedClock::read);
  }
  ~FixedClock() { types_clock_set(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  static void set(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int micro = 0) {
    using namespace std::chrono;
    sys_days day{year{y} / mo / d};
    now() = day + hours{h} + minutes{mi} + seconds{s} + microseconds{micro};
  }
  // Moves the clock on.
  static void advance(std::chrono::microseconds by) { now() += by; }

 private:
  static std::chrono::sys_time<std::chrono::microseconds>& now() {
    static std::chrono::sys_time<std::chrono::microseconds> t;
    return t;
  }
  static int read(types_clock_reading* out) {
    using namespace std::chrono;
    auto t = now();
    // Rounds down, not towards zero, so times before 1970 split properly: six hours before the
    // epoch gives 1969-12-31 and 18:00.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss<microseconds> hms{t - day};
    out->epoch_seconds = duration_cast<seconds>(t.time_since_epoch()).count();
    out->year = static_cast<int>(ymd.year());
    out->month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out->day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out->hour = static_cast<int>(hms.hours().count());
    out->minute = static_cast<int>(hms.minutes().count());
    out->second = static_cast<int>(hms.seconds().count());
    out->micro = static_cast<int>(hms.subseconds().count());
    return 0;
  }
};

}  // namespace tqtest
