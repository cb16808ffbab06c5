// Settings, conversion status, clock and per-thread state of the data types.
#include "base/types/types_seam.h"

#include <stdlib.h>
#include <time.h>

namespace {

thread_local int conv_status = 0;
types_clock_fn clock_fn = nullptr;

int system_clock(types_clock_reading* out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
  time_t t = ts.tv_sec;
  struct tm lt;
  if (localtime_r(&t, &lt) == nullptr) return -1;
  out->epoch_seconds = static_cast<int64_t>(t);
  out->year = lt.tm_year + 1900;
  out->month = lt.tm_mon + 1;
  out->day = lt.tm_mday;
  out->hour = lt.tm_hour;
  out->minute = lt.tm_min;
  out->second = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  out->micro = 0;
  return 0;
}

}  // namespace

extern "C" {

const char* types_setting(const char* name) {
  if (name == nullptr) return nullptr;
  return getenv(name);
}

int types_status_get(void) { return conv_status; }

int types_status_set(int v) {
  conv_status = v;
  return v;
}

int types_clock_read(types_clock_reading* out) {
  return clock_fn ? clock_fn(out) : system_clock(out);
}

void types_clock_set(types_clock_fn fn) { clock_fn = fn; }

}  // extern "C"

namespace tqtypes {

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

}  // namespace tqtypes
