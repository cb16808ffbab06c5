// Settings, conversion status, clock and per-thread state of the data types.
#include "base/types/types_seam.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "base/env.h"
#include "base/thread_status.h"

namespace {

// Gives the data types one way in to settings, the conversion status, the clock and the calling
// thread's status record. The DBTODAY flags, the offset bytes and the digit buffer sit in that
// record, while the clock function is one pointer for the whole process. When there is no record,
// the flags say to use the clock, the offset reads as absent and the digit buffer is null.
types_clock_fn clock_fn = nullptr;

// Stands in for the status record when it cannot be allocated: the clock
// is used and nothing is remembered.
thread_local int fallback_flags = 0;

// The offset as it sits in the status record's area.
struct StoredOffset {
  uint16_t qualifier;
  decimal_value value;
};
static_assert(sizeof(StoredOffset) <= sizeof(((thread_status*)nullptr)->today_offset),
              "the DBTODAY offset fits its area");

int system_clock(types_clock_reading* out) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
  time_t t = ts.tv_sec;
  struct tm lt;
  if (localtime_r(&t, &lt) == nullptr) return -1;
  out->epoch_seconds = static_cast<int64_t>(t);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out->year = lt.tm_year + 1900;
  out->month = lt.tm_mon + 1;
  out->day = lt.tm_mday;
  out->hour = lt.tm_hour;
  out->minute = lt.tm_min;
  // A leap second can be reported as 60; it is held at 59 to stay a valid time of day.
  out->second = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  out->micro = 0;
  return 0;
}

}  // namespace

extern "C" {

const char* types_setting(const char* name) {
  if (name == nullptr) return nullptr;
  return env_get(name);
}

int types_status_get(void) { return conv_status_get(); }

int types_status_set(int v) {
  conv_status_set(v);
  return v;
}

int types_clock_read(types_clock_reading* out) {
  return clock_fn ? clock_fn(out) : system_clock(out);
}

void types_clock_set(types_clock_fn fn) { clock_fn = fn; }

}  // extern "C"

namespace tqtypes {

std::atomic<unsigned> numbers_generation{1};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

int& today_flags() {
  thread_status* ts = thread_status_get();
  if (ts == nullptr) {
    // Set again on each call, so a change made through the returned reference lasts only until the
    // next call.
    fallback_flags = TODAY_CLOCK;
    return fallback_flags;
  }
  return ts->today_flags;
}

bool today_offset(decimal_value* offset, uint16_t* qualifier) {
  thread_status* ts = thread_status_get();
  if (ts == nullptr || (ts->today_flags & TODAY_OFFSET) == 0) return false;
  StoredOffset o;
  memcpy(&o, ts->today_offset, sizeof o);
  *offset = o.value;
  *qualifier = o.qualifier;
  return true;
}

void set_today_offset(const decimal_value& offset, uint16_t qualifier) {
  thread_status* ts = thread_status_get();
  // Stores the offset only. today_offset answers false until the caller also sets TODAY_OFFSET in
  // today_flags.
  if (ts == nullptr) return;
  StoredOffset o{qualifier, offset};
  memcpy(ts->today_offset, &o, sizeof o);
}

char* digit_buffer(size_t size) {
  thread_status* ts = thread_status_get();
  if (ts == nullptr) return nullptr;
  if (size < 82) size = 82;
  if (ts->digit_buffer == nullptr || static_cast<size_t>(ts->digit_buffer_size) < size) {
    // The buffer only grows, and realloc may move it, so a pointer from an earlier call is stale
    // after a larger request. On failure the old buffer and its size stay as they were.
    char* p = static_cast<char*>(realloc(ts->digit_buffer, size));
    if (p == nullptr) return nullptr;
    ts->digit_buffer = p;
    ts->digit_buffer_size = static_cast<int>(size);
  }
  return ts->digit_buffer;
}

}  // namespace tqtypes
