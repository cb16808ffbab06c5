// DATETIME and INTERVAL basics: qualifiers, the field layout of the digit
// pairs, range checks, text in both directions, extension to another
// qualifier and conversion to and from DATE.
#include "base/types/datetime.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "base/types/decimal_digits.h"
#include "base/types/dt_format.h"
#include "base/types/types_seam.h"

namespace {

// Power of ten of the lowest digit of each unit's field (SECOND = 0).
int unit_base(int unit) {
  // Each unit takes two powers of ten, counted up from SECOND, so 2024-03-15 12:30:45 is held as
  // the number 20240315123045. A field keeps its power under every qualifier: as YEAR TO DAY the
  // same day is 20240315000000.
  switch (unit) {
    case DT_YEAR: return 10;
    case DT_MONTH: return 8;
    case DT_DAY: return 6;
    case DT_HOUR: return 4;
    case DT_MINUTE: return 2;
    default: return 0;
  }
}

int default_digits(int unit) { return unit == DT_YEAR ? 4 : 2; }

char separator_after(int unit) {
  switch (unit) {
    case DT_YEAR:
    case DT_MONTH: return '-';
    case DT_DAY: return ' ';
    case DT_HOUR:
    case DT_MINUTE: return ':';
    default: return '.';
  }
}

// End codes past DT_SECOND count fraction digits, so DT_SECOND + 3 means three of them. Any end up
// to SECOND gives 0.
int fraction_digits(int end) { return end > DT_SECOND ? end - DT_SECOND : 0; }

// Digits of the leading field.
int leading_digits(dt_qualifier q) {
  // Undoes the sum in dt_qualifier_make. YEAR TO DAY holds 8 digits in all, and taking off the 4
  // for month and day leaves 4 for the year. The result can fall below 1 for a malformed
  // qualifier, which qualifier_valid and qualifier_bounded test for.
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  if (start >= DT_FRACTION) return fraction_digits(end);
  return dt_qualifier_digits(q) + start - end;
}

// The callers pass at most 17, since a leading field has at most 18 digits, so the result fits 64
// bits.
int64_t pow10i(int n) {
  int64_t r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Indexed by unit code. Units have even codes, so the odd places are empty.
const char* const kUnitNames[] = {"year", "",       "month", "",       "day", "",        "hour",
                                  "",     "minute", "",      "second", "",    "fraction"};

}  // namespace

extern "C" {

// Packs the total digits above the start code and the end code, four bits for each code. A leading
// of 0 takes the unit's usual width: YEAR TO FRACTION(5) gives 4 + 15 = 19 digits, 14 down to the
// second and 5 of fraction. For a FRACTION start, leading is ignored.
dt_qualifier dt_qualifier_make(int start, int end, int leading) {
  // Fields after the leading one take 2 digits per unit up to SECOND, then
  // one per fraction digit: end - start counts exactly that.
  int digits = start >= DT_FRACTION ? fraction_digits(end)
                                    : (leading > 0 ? leading : default_digits(start)) + end - start;
  return static_cast<dt_qualifier>((digits << 8) | (start << 4) | end);
}

int dt_qualifier_start(dt_qualifier q) { return (q >> 4) & 0xF; }
int dt_qualifier_end(dt_qualifier q) { return q & 0xF; }
int dt_qualifier_digits(dt_qualifier q) { return (q >> 8) & 0xFF; }

// Returns 0 or DT_E_QUALIFIER, and also sets the status on failure. This is the strict test for
// qualifiers given by a caller; qualifier_bounded is looser and leaves the status alone.
int qualifier_valid(int is_interval, dt_qualifier q) {
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q), digits = dt_qualifier_digits(q);
  bool ok = false;
  if (static_cast<int16_t>(q) > 0) {
    // FRACTION TO FRACTION(1) needs its own case because its end code is below its start and would
    // fail the order test.
    if (start == DT_FRACTION && end == DT_FRACTION1) ok = digits == 1;
    else
      ok = end >= start && digits <= 24 && end <= DT_FRACTION5 && (start % 2) == 0 &&
           start <= DT_FRACTION && (end > DT_SECOND || end % 2 == 0) &&
           (start == DT_FRACTION ? end > DT_SECOND : true);
  }
  if (ok && start < DT_FRACTION) {
    int lead = digits + start - end;
    ok = lead >= 1 && lead <= 18;
  }
  if (ok && start >= DT_FRACTION) ok = digits == fraction_digits(end);
  // An INTERVAL may not run from years or months into days, because a month has no fixed number of
  // days.
  if (ok && is_interval && start <= DT_MONTH && end >= DT_DAY) ok = false;
  if (!ok) return types_status_set(DT_E_QUALIFIER);
  return 0;
}

// A qualifier whose fields can be taken apart at all: units in order and a
// leading field of 1 to 18 digits, so that no field overflows 64 bits.
// Qualifiers come from outside (a server's describe reply): this is checked
// before they size or index anything.
static bool qualifier_bounded(dt_qualifier q) {
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  // FRACTION TO FRACTION(1) is the one qualifier whose end code is below its start.
  bool fraction1 = start == DT_FRACTION && end == DT_FRACTION1;
  if (start > DT_FRACTION || end > DT_FRACTION5 || (end < start && !fraction1)) return false;
  if (start >= DT_FRACTION) return true;
  // A total too small for the span gives a negative lead: 2 digits for YEAR TO SECOND is 2 - 10 =
  // -8.
  int lead = leading_digits(q);
  return lead >= 1 && lead <= 18;
}

// Splits the number into one value per unit, indexed by unit code, with the fraction at
// DT_FRACTION. All 13 entries are zeroed first, so units outside the qualifier read as 0, also
// after a failure. The sign is not returned; callers take it from the decimal. The status is not
// set here.
int dt_fields_get(const decimal_value* value, dt_qualifier q, int64_t fields[13]) {
  for (int i = 0; i < 13; i++) fields[i] = 0;
  if (!qualifier_bounded(q)) return DT_E_QUALIFIER;
  if (value->sign == DECIMAL_SIGN_NULL) return DT_E_FIELD;
  tqtypes::DecDigits x = tqtypes::to_digits(*value);
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  int lowest = -fraction_digits(end);
  // digit at power p: index point - 1 - p
  auto digit = [&](int p) -> int {
    // Powers outside the stored digits read as 0, so it does not matter whether the decimal keeps
    // its leading or trailing zeros.
    int idx = x.point - 1 - p;
    return idx >= 0 && idx < x.n ? x.d[idx] : 0;
  };
  // Digits below the end unit or above the leading field do not belong.
  int top = start >= DT_FRACTION ? -1 : unit_base(start) + leading_digits(q) - 1;
  if (x.n > 0) {
    int high = x.point - 1, low = x.point - x.n;
    if (high > top || low < lowest) return DT_E_FIELD;
  }
  for (int u = start; u <= end && u <= DT_SECOND; u += 2) {
    int base = unit_base(u);
    int width = u == start ? leading_digits(q) : default_digits(u);
    int64_t v = 0;
    for (int p = base + width - 1; p >= base; p--) v = v * 10 + digit(p);
    fields[u] = v;
  }
  int64_t frac = 0;
  // The fraction is scaled to six digits whatever the qualifier, so .25 under FRACTION(2) becomes
  // 250000. dt_fields_set and fixed_text rely on this scale.
  for (int p = -1; p >= -6; p--) frac = frac * 10 + (p >= lowest ? digit(p) : 0);
  fields[DT_FRACTION] = frac;
  return 0;
}

// The inverse of dt_fields_get: writes digits from the highest power down to the last fraction
// digit. Powers of units after the end get 0, which keeps the earlier fields in place. Field signs
// are ignored; negative alone decides the sign. Ranges are not checked, so callers follow with
// datetime_check where the fields may be out of range.
int dt_fields_set(decimal_value* value, dt_qualifier q, const int64_t fields[13], int negative) {
  if (!qualifier_bounded(q)) return DT_E_QUALIFIER;
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  tqtypes::DecDigits x;
  x.sign = negative ? 0 : 1;
  int top = start >= DT_FRACTION ? -1 : unit_base(start) + leading_digits(q) - 1;
  int lowest = -fraction_digits(end);
  x.point = top + 1;
  for (int p = top; p >= lowest; p--) {
    int d = 0;
    if (p >= 0) {
      for (int u = start; u <= end && u <= DT_SECOND; u += 2) {
        int base = unit_base(u);
        int width = u == start ? leading_digits(q) : default_digits(u);
        if (p >= base && p < base + width) {
          int64_t f = fields[u];
          if (f < 0) f = -f;
          // Picks one digit of the field: for month 12 at power 9, 12 / 10 % 10 is 1. Digits
          // beyond the field's width are dropped.
          d = static_cast<int>((f / pow10i(p - base)) % 10);
        }
      }
    } else {
      int64_t f = fields[DT_FRACTION];
      if (f < 0) f = -f;
      // With the six-digit scale, 250000 at power -1 is 250000 / 100000 = 2. Digits below the
      // qualifier's end are cut off, not rounded.
      d = static_cast<int>((f / pow10i(6 + p)) % 10);
    }
    // A bounded qualifier gives at most 33 digits: 18 for a leading year, 10 below it and 5 of
    // fraction.
    if (x.n < 40) x.d[x.n++] = static_cast<uint8_t>(d);
  }
  return tqtypes::from_digits(x, value);
}

int datetime_check(const decimal_value* value, dt_qualifier q, int is_datetime) {
  // NULL passes under any qualifier.
  if (value->sign == DECIMAL_SIGN_NULL) return 0;
  int64_t f[13];
  if (dt_fields_get(value, q, f) != 0) return types_status_set(DT_E_FIELD);
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  auto has = [&](int u) { return start <= u && u <= end; };
  if (is_datetime) {
    if (has(DT_YEAR) && (f[DT_YEAR] < 1 || f[DT_YEAR] > 9999)) return types_status_set(DT_E_FIELD);
    if (has(DT_MONTH) && (f[DT_MONTH] < 1 || f[DT_MONTH] > 12)) return types_status_set(DT_E_FIELD);
    if (has(DT_DAY)) {
      int max = 31;
      if (has(DT_MONTH)) {
        max = has(DT_YEAR)
                  ? date_month_length(static_cast<int>(f[DT_MONTH]), static_cast<int>(f[DT_YEAR]))
                  : date_month_length(static_cast<int>(f[DT_MONTH]), 2000);
      }
      if (f[DT_DAY] < 1 || f[DT_DAY] > max) return types_status_set(DT_E_FIELD);
    }
    if (has(DT_HOUR) && f[DT_HOUR] > 23) return types_status_set(DT_E_FIELD);
    if (has(DT_MINUTE) && f[DT_MINUTE] > 59) return types_status_set(DT_E_FIELD);
    if (has(DT_SECOND) && f[DT_SECOND] > 59) return types_status_set(DT_E_FIELD);
  } else {
    // The leading field of an INTERVAL may exceed its calendar range, as in 100 hours in HOUR TO
    // MINUTE. Only the fields after it must stay below the carry into the next unit.
    if (has(DT_MONTH) && start != DT_MONTH && f[DT_MONTH] > 11) return types_status_set(DT_E_FIELD);
    if (has(DT_HOUR) && start != DT_HOUR && f[DT_HOUR] > 23) return types_status_set(DT_E_FIELD);
    if (has(DT_MINUTE) && start != DT_MINUTE && f[DT_MINUTE] > 59)
      return types_status_set(DT_E_FIELD);
    if (has(DT_SECOND) && start != DT_SECOND && f[DT_SECOND] > 59)
      return types_status_set(DT_E_FIELD);
  }
  return 0;
}

// Shared reader for both types. The output is NULL from the start and is replaced only after all
// checks pass, so a failure leaves NULL. Blank text is NULL with status 0.
static int from_text(const char* text, decimal_value* out, dt_qualifier q, bool is_interval) {
  types_status_set(0);
  decimal_set_null(out);
  if (qualifier_valid(is_interval ? 1 : 0, q) != 0) return DT_E_QUALIFIER;
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p == 0) return 0;
  bool negative = false;
  if (is_interval && *p == '-') {
    negative = true;
    p++;
  }
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  int64_t f[13] = {};
  int year_digits = 0;
  if (start >= DT_FRACTION) {
    while (*p == '0') p++;
    if (digit(*p)) return types_status_set(DT_E_FIELD);
    if (*p != '.') return types_status_set(DT_E_NOPOINT);
  } else {
    int n = 0;
    int64_t v = 0;
    while (digit(*p)) {
      // Accumulation stops at 18 digits to avoid overflow, while n goes on counting so that the
      // width test below still rejects the text.
      if (n < 18) v = v * 10 + (*p - '0');
      n++;
      p++;
    }
    if (n == 0) return types_status_set(*p ? DT_E_FIELD : DT_E_FIELD);
    if (n > leading_digits(q)) return types_status_set(DT_E_LEADING);
    f[start] = v;
    year_digits = n;
    for (int u = start + 2; u <= end && u <= DT_SECOND; u += 2) {
      char sep = separator_after(u - 2);
      // A digit here means the field before had more than two: in "12:345" the 5 stands where a
      // separator belongs, which is a field error rather than a missing separator.
      if (*p != sep) return types_status_set(digit(*p) ? DT_E_FIELD : DT_E_SEPARATOR);
      p++;
      int k = 0;
      v = 0;
      while (digit(*p) && k < 2) {
        v = v * 10 + (*p - '0');
        k++;
        p++;
      }
      if (k == 0) return types_status_set(DT_E_FIELD);
      f[u] = v;
    }
  }
  // The fraction may be left out and is then 0. Digits beyond the qualifier's count stay unread
  // and fail the trailing test.
  if (end > DT_SECOND && *p == '.') {
    p++;
    int k = 0;
    int64_t frac = 0;
    while (digit(*p) && k < end - DT_SECOND) {
      frac = frac * 10 + (*p - '0');
      k++;
      p++;
    }
    // Scales to six digits, so ".5" becomes 500000.
    for (int i = k; i < 6; i++) frac *= 10;
    f[DT_FRACTION] = frac;
  }
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p) return types_status_set(DT_E_TRAILING);
  if (!is_interval && start == DT_YEAR && year_digits <= 2) {
    int month = end >= DT_MONTH ? static_cast<int>(f[DT_MONTH]) : 1;
    int day = end >= DT_DAY ? static_cast<int>(f[DT_DAY]) : 1;
    // An impossible month or day is replaced by 1 just for finding the century; datetime_check
    // still rejects the real field afterwards. With century 20, year 24 becomes 2024.
    int c = date_century(month < 1 || month > 12 ? 1 : month, day < 1 || day > 31 ? 1 : day,
                         static_cast<int>(f[DT_YEAR]));
    if (c < 0) return types_status_set(c);
    f[DT_YEAR] += 100 * c;
  }
  decimal_value v;
  int rc = dt_fields_set(&v, q, f, negative ? 1 : 0);
  if (rc != 0) return types_status_set(DT_E_FIELD);
  rc = datetime_check(&v, q, is_interval ? 0 : 1);
  if (rc != 0) return rc;
  *out = v;
  return 0;
}

int datetime_from_text(const char* text, datetime_value* value, dt_qualifier q) {
  value->qualifier = q;
  return from_text(text, &value->dec, q, false);
}

int interval_from_text(const char* text, interval_value* value, dt_qualifier q) {
  value->qualifier = q;
  return from_text(text, &value->dec, q, true);
}

// The fixed text form; for an INTERVAL with the sign slot and blanked
// leading zeros.
static int fixed_text(const decimal_value* dec, dt_qualifier q, bool is_interval,
                      std::string* out) {
  int64_t f[13];
  if (dt_fields_get(dec, q, f) != 0) return DT_E_FIELD;
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  std::string t;
  char buf[32];
  if (start < DT_FRACTION) {
    snprintf(buf, sizeof buf, "%0*lld", leading_digits(q), static_cast<long long>(f[start]));
    std::string lead = buf;
    if (is_interval) {
      // Blanks leading zeros but keeps the last digit, so zero still shows as 0. After the insert,
      // index k is the place just left of the first digit shown: "0003" becomes "   -3" when
      // negative.
      size_t k = 0;
      while (k + 1 < lead.size() && lead[k] == '0') lead[k++] = ' ';
      lead.insert(0, 1, ' ');
      if (dec->sign == DECIMAL_SIGN_NEGATIVE) lead[k] = '-';
    }
    t += lead;
    for (int u = start + 2; u <= end && u <= DT_SECOND; u += 2) {
      snprintf(buf, sizeof buf, "%c%02lld", separator_after(u - 2), static_cast<long long>(f[u]));
      t += buf;
    }
  } else if (is_interval) {
    t += dec->sign == DECIMAL_SIGN_NEGATIVE ? '-' : ' ';
  }
  if (end > DT_SECOND) {
    snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(f[DT_FRACTION]));
    t += '.';
    // Keeps the first digits of the six: 250000 under FRACTION(3) gives ".250".
    t.append(buf, static_cast<size_t>(end - DT_SECOND));
  }
  *out = t;
  return 0;
}

static int put_text(const std::string& t, char* buffer, size_t size) {
  // Text that does not fit is never cut short: the buffer is left empty and the error returned.
  if (t.size() + 1 > size) {
    if (size > 0) buffer[0] = 0;
    return DISPLAY_E_OVERFLOW;
  }
  memcpy(buffer, t.c_str(), t.size() + 1);
  return 0;
}

int datetime_to_text(const datetime_value* value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return FMT_E_NOBUF;
  buffer[0] = 0;
  if (value->dec.sign == DECIMAL_SIGN_NULL) return 0;
  const char* cx = types_setting("CX_DATETIME");
  // The setting's presence alone sends the value to datetime_format; its text is not looked at
  // here.
  if (cx != nullptr) {
    datetime_format_request req{nullptr, nullptr};
    return datetime_format(value, buffer, size - 1, &req);
  }
  std::string t;
  int rc = fixed_text(&value->dec, value->qualifier, false, &t);
  if (rc != 0) return rc;
  return put_text(t, buffer, size);
}

int interval_to_text(const interval_value* value, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return FMT_E_NOBUF;
  buffer[0] = 0;
  if (value->dec.sign == DECIMAL_SIGN_NULL) return 0;
  std::string t;
  int rc = fixed_text(&value->dec, value->qualifier, true, &t);
  if (rc != 0) return rc;
  return put_text(t, buffer, size);
}

int qualifier_to_text(int kind, dt_qualifier q, char* buffer, size_t size) {
  bool interval = kind == 14;
  if (qualifier_valid(interval ? 1 : 0, q) != 0) return DT_E_QUALIFIER;
  int start = dt_qualifier_start(q), end = dt_qualifier_end(q);
  std::string t = kUnitNames[start];
  // The leading width is shown only when it is not the usual one, as in "day(3) to second".
  if (interval && start < DT_FRACTION && leading_digits(q) != default_digits(start)) {
    t += "(" + std::to_string(leading_digits(q)) + ")";
  }
  t += " to ";
  if (end > DT_SECOND) t += "fraction(" + std::to_string(end - DT_SECOND) + ")";
  else t += kUnitNames[end];
  if (put_text(t, buffer, size) != 0) return DISPLAY_E_OVERFLOW;
  // Returns the text's length on success, not 0.
  return static_cast<int>(t.size());
}

// Fits a value to qualifier n: fields n lacks are dropped, higher ones it adds come from the
// current time, and lower ones get their first value. The result is built apart and stored last;
// every failure leaves it NULL with qualifier n.
int datetime_extend(const datetime_value* value, datetime_value* result, dt_qualifier n) {
  dt_qualifier o = value->qualifier;
  if (qualifier_valid(0, o) != 0 || qualifier_valid(0, n) != 0) {
    decimal_set_null(&result->dec);
    result->qualifier = n;
    return DT_E_QUALIFIER;
  }
  if (value->dec.sign == DECIMAL_SIGN_NULL) {
    decimal_set_null(&result->dec);
    result->qualifier = n;
    return 0;
  }
  int64_t f[13];
  if (dt_fields_get(&value->dec, o, f) != 0) {
    decimal_set_null(&result->dec);
    result->qualifier = n;
    return types_status_set(DT_E_FIELD);
  }
  int os = dt_qualifier_start(o), oe = dt_qualifier_end(o);
  int ns = dt_qualifier_start(n), ne = dt_qualifier_end(n);
  if (ns < os) {
    datetime_value now;
    int rc = datetime_now(&now);
    if (rc != 0) {
      decimal_set_null(&result->dec);
      result->qualifier = n;
      return rc;
    }
    int64_t nf[13];
    dt_fields_get(&now.dec, now.qualifier, nf);
    // For example, HOUR TO MINUTE extended to YEAR TO MINUTE takes today's year, month and day.
    for (int u = ns; u < os && u <= DT_SECOND; u += 2) f[u] = nf[u];
  }
  for (int u = oe + 1; u <= ne && u <= DT_SECOND; u++) {
    if (u % 2) continue;
    if (u < os) continue;
    // Months and days start at 1, the time units at 0: 2024 extended to YEAR TO HOUR is 2024-01-01
    // 00.
    f[u] = (u == DT_MONTH || u == DT_DAY) ? 1 : 0;
  }
  if (oe <= DT_SECOND) f[DT_FRACTION] = 0;
  datetime_value r;
  r.qualifier = n;
  int rc = dt_fields_set(&r.dec, n, f, 0);
  // Needed because borrowed fields may not suit the value's own: day 31 joined to a current month
  // of 30 days fails here.
  if (rc == 0) rc = datetime_check(&r.dec, n, 1);
  if (rc != 0) {
    decimal_set_null(&result->dec);
    result->qualifier = n;
    return types_status_set(rc);
  }
  *result = r;
  return 0;
}

int datetime_to_date(const datetime_value* value, date_value* date) {
  *date = DATE_NULL;
  if (value->dec.sign == DECIMAL_SIGN_NULL) return 0;
  datetime_value ymd;
  // A value without a year, month or day takes them from the current date, so a plain time of day
  // converts to today.
  int rc = datetime_extend(value, &ymd, dt_qualifier_make(DT_YEAR, DT_DAY, 0));
  if (rc != 0) return rc;
  int64_t f[13];
  dt_fields_get(&ymd.dec, ymd.qualifier, f);
  date_mdy mdy{static_cast<int16_t>(f[DT_MONTH]), static_cast<int16_t>(f[DT_DAY]),
               static_cast<int16_t>(f[DT_YEAR])};
  return date_from_mdy(&mdy, date);
}

int datetime_from_date(date_value date, datetime_value* value, dt_qualifier q) {
  value->qualifier = q;
  // NULL is set before anything can fail, so a NULL date or a failed conversion leaves a NULL
  // value with qualifier q.
  decimal_set_null(&value->dec);
  if (date == DATE_NULL) return 0;
  date_mdy mdy;
  int rc = date_to_mdy(date, &mdy);
  if (rc != 0) return types_status_set(rc);
  int64_t f[13] = {};
  f[DT_YEAR] = mdy.year;
  f[DT_MONTH] = mdy.month;
  f[DT_DAY] = mdy.day;
  datetime_value ymd;
  ymd.qualifier = dt_qualifier_make(DT_YEAR, DT_DAY, 0);
  dt_fields_set(&ymd.dec, ymd.qualifier, f, 0);
  // Going through YEAR TO DAY lets datetime_extend do the fitting: YEAR TO SECOND gives midnight,
  // and an HOUR start gives hour 0.
  return datetime_extend(&ymd, value, q);
}

}  // extern "C"
