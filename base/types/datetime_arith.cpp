// DATETIME and INTERVAL arithmetic: the current time, INTERVAL conversion
// between qualifiers, DATETIME minus DATETIME and DATETIME plus INTERVAL.
// Day-time amounts are counted in microseconds, year-month amounts in
// months.
#include <string.h>

#include "base/types/datetime.h"
#include "base/types/types_seam.h"

namespace {

using i128 = __int128;

// The microsecond is the common unit for all day-time work below: an amount is built by adding
// field times unit and taken apart by dividing again, so no step needs floating point. A day is
// 86,400,000,000 of them.
const int64_t kMicro = 1000000;
const int64_t kMinute = 60 * kMicro;
const int64_t kHour = 60 * kMinute;
const int64_t kDay = 24 * kHour;

// Microseconds per unit of the day-time class.
int64_t unit_micro(int unit) {
  // The default branch serves the fraction units, whose amounts are already in microseconds.
  switch (unit) {
    case DT_DAY: return kDay;
    case DT_HOUR: return kHour;
    case DT_MINUTE: return kMinute;
    case DT_SECOND: return kMicro;
    default: return 1;
  }
}

// The two classes must not be mixed, because a month has no fixed number of days. interval_convert
// and datetime_diff refuse a pair of qualifiers from different classes.
bool year_month(int unit) { return unit <= DT_MONTH; }

// 10^n, saturated: a qualifier may claim more digits than 64 bits hold.
int64_t pow10i(int n) {
  // 10^18 is the largest power of ten that an int64_t holds. The result serves as an exclusive
  // upper bound, so saturation makes the range check lenient rather than wrong. A count of zero or
  // less gives 1.
  if (n > 18) return INT64_MAX;
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

int leading_digits(dt_qualifier q) {
  // Unit codes rise by 2 and each field after the first takes two digits, so e - s is the number
  // of digits behind the leading field. DAY TO SECOND with 8 digits gives 8 + 4 - 10 = 2 digits
  // for DAY. Fraction codes rise by 1 per digit, which keeps the formula right for an end such as
  // DT_FRACTION5.
  int s = dt_qualifier_start(q), e = dt_qualifier_end(q);
  if (s >= DT_FRACTION) return e - DT_SECOND;
  return dt_qualifier_digits(q) + s - e;
}

// Spreads a signed amount (months, or microseconds) over the fields of q.
int spread(i128 amount, dt_qualifier q, decimal_value* out) {
  int s = dt_qualifier_start(q), e = dt_qualifier_end(q);
  bool negative = amount < 0;
  // From here on the magnitude is split and the sign travels separately, so whatever is cut off is
  // cut toward zero.
  if (negative) amount = -amount;
  int64_t f[13] = {};
  if (year_month(s)) {
    // With YEAR alone, left-over months are dropped: 30 months become 2 years. With YEAR TO MONTH
    // they are kept, as 2 years and 6 months.
    if (e == DT_YEAR) amount /= 12;
    if (s == DT_YEAR && e == DT_MONTH) {
      f[DT_MONTH] = static_cast<int64_t>(amount % 12);
      amount /= 12;
    }
    // The leading field takes all that remains and has no natural limit, so its digit count is the
    // limit: two digits hold 99, and 100 is an overflow.
    if (amount >= pow10i(leading_digits(q))) return DT_E_OVERFLOW;
    f[s] = static_cast<int64_t>(amount);
  } else {
    // fd is the number of fraction digits kept. An end unit of 13 keeps 3, so amount % 10^3 is
    // removed and whole milliseconds remain.
    int fd = e > DT_SECOND ? e - DT_SECOND : 0;
    // Drop what is finer than the end unit.
    if (e <= DT_SECOND) amount -= amount % unit_micro(e);
    else amount -= amount % pow10i(6 - fd);
    i128 frac = amount % kMicro;
    i128 secs = amount / kMicro;  // whole seconds
    f[DT_FRACTION] = static_cast<int64_t>(frac);
    // A qualifier made of a fraction alone has no field for whole seconds.
    if (s >= DT_FRACTION) {
      if (secs != 0) return DT_E_OVERFLOW;
    } else {
      // Units run from fine to coarse, and each takes its remainder until the start unit takes the
      // rest. 93784 seconds as DAY TO SECOND give 4 seconds, 3 minutes, 2 hours and 1 day; as HOUR
      // TO SECOND the hours stay at 26. The loop ends at DAY at the latest, so the radix 0 never
      // divides.
      const int units[4] = {DT_SECOND, DT_MINUTE, DT_HOUR, DT_DAY};
      const int64_t radix[4] = {60, 60, 24, 0};
      i128 rest = secs;
      for (int k = 0; k < 4; k++) {
        int u = units[k];
        if (u == s) {
          if (rest >= pow10i(leading_digits(q))) return DT_E_OVERFLOW;
          f[u] = static_cast<int64_t>(rest);
          break;
        }
        f[u] = static_cast<int64_t>(rest % radix[k]);
        rest /= radix[k];
      }
    }
  }
  int rc = dt_fields_set(out, q, f, negative ? 1 : 0);
  // A small negative amount can be cut to nothing, such as minus half a second stored TO SECOND.
  // Zero has to be positive, since comparison looks at the sign first.
  if (rc == 0 && out->count == 0) out->sign = DECIMAL_SIGN_POSITIVE;
  return rc == 0 ? 0 : DT_E_OVERFLOW;
}

// An INTERVAL's amount: months, or microseconds.
i128 amount_of(const decimal_value* v, dt_qualifier q) {
  // The value must not be NULL, as the returned number cannot express that. Both callers test for
  // it first.
  int64_t f[13];
  dt_fields_get(v, q, f);
  int s = dt_qualifier_start(q), e = dt_qualifier_end(q);
  i128 a = 0;
  if (year_month(s)) {
    if (s == DT_YEAR) a += static_cast<i128>(f[DT_YEAR]) * 12;
    if (e >= DT_MONTH) a += f[DT_MONTH];
  } else {
    // The loop stops at SECOND because the fraction codes do not follow the step of 2. The
    // fraction is added afterwards and is already in microseconds.
    for (int u = s; u <= e && u <= DT_SECOND; u += 2) a += static_cast<i128>(f[u]) * unit_micro(u);
    a += f[DT_FRACTION];
  }
  // The fields are magnitudes under one common sign, which therefore applies to the whole sum.
  return v->sign == DECIMAL_SIGN_NEGATIVE ? -a : a;
}

void set_null(decimal_value* v) { decimal_set_null(v); }

}  // namespace

extern "C" {

int datetime_now(datetime_value* value) {
  value->qualifier = dt_qualifier_make(DT_YEAR, DT_FRACTION5, 0);
  // Set before the clock is read, so a failed reading leaves a NULL value with a valid qualifier.
  set_null(&value->dec);
  types_clock_reading now;
  if (types_clock_read(&now) != 0) return types_status_set(DT_E_FIELD);
  int64_t f[13] = {};
  f[DT_YEAR] = now.year;
  f[DT_MONTH] = now.month;
  f[DT_DAY] = now.day;
  f[DT_HOUR] = now.hour;
  f[DT_MINUTE] = now.minute;
  f[DT_SECOND] = now.second;
  f[DT_FRACTION] = now.micro;
  dt_fields_set(&value->dec, value->qualifier, f, 0);
  int flags = tqtypes::today_flags();
  // With TODAY_READING set, the clock reading stands as it is. Otherwise an offset may apply, but
  // today_offset can be asked only once the decision is taken, hence the call to date_today when
  // neither of the other flags is set.
  if ((flags & tqtypes::TODAY_READING) == 0) {
    if ((flags & (tqtypes::TODAY_OFFSET | tqtypes::TODAY_CLOCK)) == 0) {
      date_value ignored;
      date_today(&ignored);  // takes the DBTODAY decision
    }
    interval_value off;
    if (tqtypes::today_offset(&off.dec, &off.qualifier)) {
      datetime_value r;
      // The sum goes to a separate r because datetime_add_interval sets its result to NULL before
      // it reads its operands. If the addition fails, the unshifted reading is kept and the call
      // still succeeds.
      int rc = datetime_add_interval(value, &off, &r);
      if (rc == 0) *value = r;
    }
  }
  return 0;
}

int datetime_current(datetime_value* value) {
  // The qualifier is an input here: the caller sets it to choose the fields wanted. An unusable
  // one is replaced by YEAR TO FRACTION with three digits, and the status is cleared because this
  // is not treated as an error.
  dt_qualifier q = value->qualifier;
  if (qualifier_valid(0, q) != 0) {
    types_status_set(0);
    q = dt_qualifier_make(DT_YEAR, DT_FRACTION1 + 2, 0);
  }
  datetime_value now;
  int rc = datetime_now(&now);
  if (rc != 0) return rc;
  return datetime_extend(&now, value, q);
}

int interval_convert(const interval_value* value, interval_value* result, dt_qualifier q) {
  // Read before result->qualifier is written, so value and result may be the same object.
  dt_qualifier o = value->qualifier;
  result->qualifier = q;
  if (qualifier_valid(1, o) != 0 || qualifier_valid(1, q) != 0) {
    set_null(&result->dec);
    return DT_E_QUALIFIER;
  }
  if (o == q) {
    result->dec = value->dec;
    return 0;
  }
  if (value->dec.sign == DECIMAL_SIGN_NULL) {
    set_null(&result->dec);
    return 0;
  }
  int os = dt_qualifier_start(o), ns = dt_qualifier_start(q), ne = dt_qualifier_end(q);
  // A target that ends above the first field of the source would lose the whole value, as with
  // HOUR TO SECOND converted to DAY alone, so it is refused rather than turned into zero.
  if (year_month(os) != year_month(ns) || ne < os) {
    set_null(&result->dec);
    return types_status_set(DT_E_QUALIFIERS);
  }
  int rc = spread(amount_of(&value->dec, o), q, &result->dec);
  if (rc != 0) {
    set_null(&result->dec);
    return types_status_set(rc);
  }
  return 0;
}

// A DATETIME as a linear count: months for values that end at YEAR or
// MONTH, else microseconds (days from the day number when the value holds
// a date; MONTH TO ... values are placed in the leap year 2000).
static int linear(const datetime_value* v, bool months, i128* out) {
  int64_t f[13];
  if (dt_fields_get(&v->dec, v->qualifier, f) != 0) return DT_E_FIELD;
  int s = dt_qualifier_start(v->qualifier), e = dt_qualifier_end(v->qualifier);
  auto has = [&](int u) { return s <= u && u <= e; };
  // Months count from zero within the year, so March 2001 is 2001 * 12 + 2 = 24014.
  // datetime_add_interval uses the same count.
  if (months) {
    *out = (has(DT_YEAR) ? static_cast<i128>(f[DT_YEAR]) * 12 : 0) +
           (has(DT_MONTH) ? f[DT_MONTH] - 1 : 0);
    return 0;
  }
  i128 days = 0;
  if (has(DT_DAY)) {
    // With a month present, the day number makes differences cross month ends correctly. The year
    // 2000 stands in for a lacking year so that 29 February is accepted.
    if (s <= DT_MONTH) {
      date_mdy mdy{static_cast<int16_t>(f[DT_MONTH]), static_cast<int16_t>(f[DT_DAY]),
                   static_cast<int16_t>(has(DT_YEAR) ? f[DT_YEAR] : 2000)};
      date_value d;
      int rc = date_from_mdy(&mdy, &d);
      if (rc != 0) return rc;
      days = d;
    } else {
      // Without a month, the day of the month is the count itself: the 31st minus the 1st is 30
      // days.
      days = f[DT_DAY];
    }
  }
  i128 t = days * kDay;
  for (int u = DT_HOUR; u <= DT_SECOND; u += 2) {
    if (has(u)) t += static_cast<i128>(f[u]) * unit_micro(u);
  }
  if (e > DT_SECOND) t += f[DT_FRACTION];
  *out = t;
  return 0;
}

int datetime_diff(const datetime_value* a, const datetime_value* b, interval_value* result,
                  dt_qualifier result_q) {
  // Filled in first, so that every early return below leaves a NULL interval of the requested
  // qualifier. NULL operands use this too, and count as success.
  result->qualifier = result_q;
  set_null(&result->dec);
  if (qualifier_valid(0, a->qualifier) != 0 || qualifier_valid(0, b->qualifier) != 0 ||
      qualifier_valid(1, result_q) != 0) {
    return DT_E_QUALIFIER;
  }
  if (a->dec.sign == DECIMAL_SIGN_NULL || b->dec.sign == DECIMAL_SIGN_NULL) return 0;
  datetime_value bb;
  // b takes on the fields of a, so both counts start from the same origin and have the same
  // precision.
  int rc = datetime_extend(b, &bb, a->qualifier);
  if (rc != 0) return rc;
  int ae = dt_qualifier_end(a->qualifier);
  // The end unit of a decides the class. Values that reach DAY differ by days, so 1 March 2001
  // minus 1 February 2001 is 28 days and not one month.
  bool months = ae <= DT_MONTH;
  if (months != year_month(dt_qualifier_start(result_q))) return types_status_set(DT_E_QUALIFIERS);
  i128 x, y;
  rc = linear(a, months, &x);
  if (rc == 0) rc = linear(&bb, months, &y);
  if (rc != 0) return types_status_set(rc);
  rc = spread(x - y, result_q, &result->dec);
  if (rc != 0) {
    set_null(&result->dec);
    return types_status_set(rc);
  }
  return 0;
}

int datetime_sub_to_interval(const datetime_value* a, const datetime_value* b,
                             interval_value* result) {
  // On entry result->qualifier holds the qualifier the caller wants, with 0 leaving the choice to
  // this function. It is saved because result is overwritten.
  dt_qualifier want = result->qualifier;
  dt_qualifier aq = a->qualifier;
  int s = dt_qualifier_start(aq), e = dt_qualifier_end(aq);
  dt_qualifier rq = aq;
  // A difference down to DAY or finer is counted in microseconds and needs a day-time qualifier.
  // YEAR TO SECOND with 14 digits becomes DAY TO SECOND with 14, which leaves 14 + 4 - 10 = 8
  // digits for the days.
  if (s <= DT_MONTH && e >= DT_DAY) {
    // Moved to start at DAY, keeping the digit count: DAY takes the extra
    // digits.
    rq = static_cast<dt_qualifier>((dt_qualifier_digits(aq) << 8) | (DT_DAY << 4) | e);
  }
  interval_value r;
  int rc = datetime_diff(a, b, &r, rq);
  if (rc != 0) {
    result->qualifier = want;
    set_null(&result->dec);
    return rc;
  }
  if (want == 0 || qualifier_valid(1, want) != 0) {
    types_status_set(0);
    *result = r;
    return 0;
  }
  return interval_convert(&r, result, want);
}

int datetime_add_interval(const datetime_value* value, const interval_value* interval,
                          datetime_value* result) {
  dt_qualifier q = value->qualifier, iq = interval->qualifier;
  result->qualifier = q;
  // result must be a different object from value and interval, since this line would turn an
  // operand into NULL before it is read.
  set_null(&result->dec);
  if (qualifier_valid(0, q) != 0 || qualifier_valid(1, iq) != 0) return DT_E_QUALIFIER;
  if (value->dec.sign == DECIMAL_SIGN_NULL || interval->dec.sign == DECIMAL_SIGN_NULL) return 0;
  int s = dt_qualifier_start(q), e = dt_qualifier_end(q);
  int l = dt_qualifier_start(iq), f = dt_qualifier_end(iq);
  // The interval may not be finer than the value, or part of it would be lost, nor start above the
  // value's first field. The exception for SECOND lets a SECOND TO FRACTION interval be added to a
  // value that holds a fraction alone.
  if (f > e || (l < s && l != DT_SECOND)) return types_status_set(DT_E_QUALIFIERS);
  int64_t fields[13];
  if (dt_fields_get(&value->dec, q, fields) != 0) return types_status_set(DT_E_FIELD);
  auto has = [&](int u) { return s <= u && u <= e; };
  i128 amount = amount_of(&interval->dec, iq);
  if (year_month(l)) {
    if (has(DT_YEAR)) {
      i128 m = static_cast<i128>(fields[DT_YEAR]) * 12 +
               (has(DT_MONTH) ? fields[DT_MONTH] - 1 : 0) + amount;
      if (m < 0) return types_status_set(DT_E_BADDATE);
      fields[DT_YEAR] = static_cast<int64_t>(m / 12);
      if (has(DT_MONTH)) fields[DT_MONTH] = static_cast<int64_t>(m % 12) + 1;
    } else {
      // Without a year the month wraps around: November plus 3 is (10 + 3) % 12 = 1, which is
      // February. The remainder of a negative number is negative, hence the correction: January
      // minus 1 gives -1, then 11, which is December.
      i128 m = (fields[DT_MONTH] - 1 + amount) % 12;
      if (m < 0) m += 12;
      fields[DT_MONTH] = static_cast<int64_t>(m) + 1;
    }
  } else {
    i128 t = 0;
    for (int u = DT_HOUR; u <= DT_SECOND; u += 2) {
      if (has(u)) t += static_cast<i128>(fields[u]) * unit_micro(u);
    }
    if (e > DT_SECOND) t += fields[DT_FRACTION];
    t += amount;
    i128 cycle = kDay;
    // cycle is the span after which the value's fields repeat: a day if it starts at HOUR or
    // above, an hour from MINUTE, a minute from SECOND. A carry past it moves the day if there is
    // one and is otherwise dropped, so 23:30 plus one hour is 00:30.
    if (s > DT_DAY) cycle = s >= DT_FRACTION ? kMicro : unit_micro(s - 2);
    // Division rounds down rather than toward zero, so that t ends up between 0 and cycle. 00:30
    // minus one hour gives a carry of -1 and 23:30.
    i128 carry = t >= 0 ? t / cycle : -((-t + cycle - 1) / cycle);
    t -= carry * cycle;
    for (int u = DT_HOUR; u <= DT_SECOND; u += 2) {
      if (has(u)) fields[u] = static_cast<int64_t>((t / unit_micro(u)) % (u == DT_HOUR ? 24 : 60));
    }
    fields[DT_FRACTION] = static_cast<int64_t>(t % kMicro);
    if (has(DT_DAY)) {
      // No month is known, so the length of the month cannot be checked and 31 is the limit.
      if (s == DT_DAY) {
        i128 d = fields[DT_DAY] + carry;
        if (d < 1 || d > 31) return types_status_set(DT_E_BADDATE);
        fields[DT_DAY] = static_cast<int64_t>(d);
      } else {
        int year = has(DT_YEAR) ? static_cast<int>(fields[DT_YEAR]) : 2000;
        date_mdy mdy{static_cast<int16_t>(fields[DT_MONTH]), static_cast<int16_t>(fields[DT_DAY]),
                     static_cast<int16_t>(year)};
        date_value d;
        int rc = date_from_mdy(&mdy, &d);
        if (rc != 0) return types_status_set(DT_E_BADDATE);
        // The carry is added to the day number, which handles month and year ends: 28 February
        // 2001 23:00 plus 2 hours becomes 1 March 01:00. The range is checked before the sum is
        // narrowed to date_value.
        i128 nd = static_cast<i128>(d) + carry;
        if (nd < DATE_MIN || nd > DATE_MAX) return types_status_set(DATE_E_YEAR);
        date_to_mdy(static_cast<date_value>(nd), &mdy);
        // The year 2000 was only assumed, so a result outside it cannot be expressed: 31 December
        // plus one day is refused.
        if (!has(DT_YEAR) && mdy.year != 2000) return types_status_set(DT_E_BADDATE);
        fields[DT_YEAR] = mdy.year;
        fields[DT_MONTH] = mdy.month;
        fields[DT_DAY] = mdy.day;
      }
    }
  }
  if (has(DT_YEAR) && (fields[DT_YEAR] < 1 || fields[DT_YEAR] > 9999)) {
    return types_status_set(DT_E_BADDATE);
  }
  if (has(DT_MONTH) && has(DT_DAY)) {
    int year = has(DT_YEAR) ? static_cast<int>(fields[DT_YEAR]) : 2000;
    // Adding months leaves the day alone, so 31 January plus one month would be 31 February. That
    // is an error here; the day is not moved back to the month's end.
    if (fields[DT_DAY] > date_month_length(static_cast<int>(fields[DT_MONTH]), year)) {
      return types_status_set(DT_E_BADDATE);
    }
  }
  datetime_value r;
  r.qualifier = q;
  if (dt_fields_set(&r.dec, q, fields, 0) != 0) return types_status_set(DT_E_BADDATE);
  *result = r;
  return 0;
}

}  // extern "C"
