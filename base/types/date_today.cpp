// Today's date: from the clock's local date, or shifted by DBTODAY.  The
// DBTODAY decision is taken once per thread: an offset from the clock to
// the DATETIME it names, so that the date then advances with the clock.
#include "base/types/date.h"
#include "base/types/datetime.h"
#include "base/types/types_seam.h"

namespace {

void decide() {
  tqtypes::today_flags() |= tqtypes::TODAY_READING;  // now is taken without offset
  const char* v = types_setting("DBTODAY");
  int chosen = tqtypes::TODAY_CLOCK;
  if (v != nullptr) {
    datetime_value want;
    dt_qualifier ys = dt_qualifier_make(DT_YEAR, DT_SECOND, 0);
    int saved = types_status_get();
    if (datetime_from_text(v, &want, ys) == 0 && want.dec.sign != DECIMAL_SIGN_NULL) {
      datetime_value now, now_s;
      if (datetime_now(&now) == 0 && datetime_extend(&now, &now_s, ys) == 0) {
        interval_value off;
        dt_qualifier dq = dt_qualifier_make(DT_DAY, DT_SECOND, 9);
        if (datetime_diff(&want, &now_s, &off, dq) == 0 && off.dec.sign != DECIMAL_SIGN_NULL) {
          tqtypes::set_today_offset(off.dec, dq);
          chosen = tqtypes::TODAY_OFFSET;
        }
      }
    }
    types_status_set(saved);
  }
  int& flags = tqtypes::today_flags();
  flags = (flags & ~tqtypes::TODAY_READING) | chosen;
}

}  // namespace

extern "C" {

int date_today(date_value* date) {
  *date = DATE_NULL;
  int flags = tqtypes::today_flags();
  if ((flags & (tqtypes::TODAY_OFFSET | tqtypes::TODAY_CLOCK | tqtypes::TODAY_READING)) == 0) {
    decide();
    flags = tqtypes::today_flags();
  }
  if (flags & tqtypes::TODAY_OFFSET) {
    datetime_value now;
    int rc = datetime_now(&now);
    if (rc != 0) return rc;
    return datetime_to_date(&now, date);
  }
  // The clock's local date, read each time, so the date turns over at
  // local midnight whatever the zone's offset.
  types_clock_reading r;
  if (types_clock_read(&r) != 0) return DATE_E_TEXT;
  date_mdy mdy{static_cast<int16_t>(r.month), static_cast<int16_t>(r.day),
               static_cast<int16_t>(r.year)};
  return date_from_mdy(&mdy, date);
}

int date_today_mdy(date_mdy* mdy) {
  date_value today = DATE_NULL;
  int rc = date_today(&today);
  if (rc != 0) return rc;
  return date_to_mdy(today, mdy);
}

}  // extern "C"
