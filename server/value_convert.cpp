// Stored forms of the server's types.
#include "server/value_convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/sql_types.h"

namespace tqs {

// Turns values into the form in which their columns store them, and back into text for display.
// to_stored() picks a converter by column type, and the converter returns a value that fits or
// throws SqlError. Decimals go through decimal_parse(), a fit to the column's precision and scale,
// and decimal_text(); dates are day counts that day_number() and date_of() translate. The column's
// length word means different things by type: a size for CHAR, a maximum in the low byte for
// VARCHAR, precision and scale for DECIMAL, a qualifier for DATETIME and INTERVAL.
size_t stored_char_max(int coltype, int collength) {
  // Only the low byte of a VARCHAR's length is its maximum: 0x0514 gives 20.
  return static_cast<size_t>(coltype == T_VARCHAR || coltype == T_NVARCHAR ? (collength & 0xff)
                                                                           : collength);
}

// The range is symmetric, so -32768 and -2147483648 do not fit although the machine types hold
// them. to_stored() uses the same limits.
bool stored_integer_fits(int coltype, long long v) {
  long long lim = coltype == T_SMALLINT ? 32767 : 2147483647;
  return v >= -lim && v <= lim;
}

bool stored_date_fits(long long daynum) {
  // Worked out once, on the first call; to_date() accepts the same span.
  static const long long kFirst = day_number(1, 1, 1), kLast = day_number(9999, 12, 31);
  return daynum >= kFirst && daynum <= kLast;
}

namespace {

// A plain decimal text that fits the column, straight to its stored text:
// "-"? then "0" or digits without a leading zero, then at most scale
// fraction digits, padded with zeros to scale.  false for every other text
// (blanks, exponents, more fraction digits, negative zero, a lone point):
// those go through the exact parse.
bool plain_decimal_text(const char* p, size_t n, int precision, int scale, std::string& out) {
  size_t i = 0;
  bool neg = i < n && p[i] == '-';
  if (neg) ++i;
  size_t int_from = i;
  while (i < n && p[i] >= '0' && p[i] <= '9') ++i;
  size_t int_digits = i - int_from;
  // Refuses ".5" and "007", which the exact parse brings into the stored form.
  if (int_digits == 0 || (int_digits > 1 && p[int_from] == '0')) return false;
  bool zero_int = p[int_from] == '0';
  bool nonzero = !zero_int;
  size_t frac_from = i, frac_digits = 0;
  if (i < n && p[i] == '.') {
    frac_from = ++i;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      if (p[i] != '0') nonzero = true;
      ++i;
    }
    frac_digits = i - frac_from;
    if (frac_digits == 0) return false;
  }
  if (i != n || static_cast<int>(frac_digits) > scale || (neg && !nonzero)) return false;
  // A lone zero takes up no integer digit. With precision 2 and scale 2, "0.25" passes but "1.25"
  // does not.
  if (static_cast<int>(zero_int ? 0 : int_digits) > precision - scale) return false;
  out.assign(p, n);
  // Pads to the scale: with scale 2, "12" becomes "12.00" and "12.5" becomes "12.50".
  if (scale > 0) {
    if (frac_digits == 0) out += '.';
    out.append(static_cast<size_t>(scale) - frac_digits, '0');
  }
  return true;
}

}  // namespace

// Returns false for a null pointer, text that is no number, or a number that does not fit. out is
// then untouched, since the fast path writes it only after its last check.
bool stored_decimal_text(const char* p, size_t n, int collength, std::string& out) {
  // 0x0802 means precision 8 and scale 2. A scale byte of 255 stands for no fixed scale, so the
  // digits are kept as they come.
  int precision = (collength >> 8) & 0xff, scale = collength & 0xff;
  if (p != nullptr && scale != 255 && plain_decimal_text(p, n, precision, scale, out)) return true;
  decimal_value d;
  if (p == nullptr || !decimal_parse(p, n, d)) return false;
  if (decimal_fit_qualifier(&d, collength & 0xffff) != 0) return false;
  out = decimal_text(d, scale == 255 ? -1 : scale);
  return true;
}

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m indexes the table and must be 1 to 12, so callers test the month before the day.
int month_days(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A number text: optional sign, digits, optional fraction, optional exponent.
bool parse_number(const std::string& text, double& out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    ++i;
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      ++i;
      digits = true;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  }
  if (i != t.size()) return false;
  out = std::strtod(t.c_str(), nullptr);
  // "1e999" has a valid form but overflows to infinity, so it is refused here.
  return std::isfinite(out);
}

// Kinds other than Int and Real are read from their text. NULLs must be dealt with beforehand, as
// to_stored() does.
double number_of(const Value& v) {
  if (v.kind == Value::Int) return static_cast<double>(v.i);
  if (v.kind == Value::Real) {
    if (!std::isfinite(v.d)) throw SqlError(E_CONV_NUMBER);
    return v.d;
  }
  double d = 0;
  if (!parse_number(v.s, d)) throw SqlError(E_CONV_NUMBER);
  return d;
}

// Integers are compared as they are; reals and text go through double and are cut toward zero, so
// "-3.9" gives -3. The caller chooses the range error, while text that is no number raises
// E_CONV_NUMBER.
Value to_integer(const Value& v, long long lo, long long hi, int range_error) {
  long long n = 0;
  if (v.kind == Value::Int) {
    n = v.i;
  } else {
    double d = number_of(v);
    if (d < -9.3e18 || d > 9.3e18) throw SqlError(range_error);
    n = static_cast<long long>(std::trunc(d));
  }
  if (n < lo || n > hi) throw SqlError(range_error);
  return Value::integer(n);
}

Value to_decimal(const Value& v, int collength) {
  int s = collength & 0xff;
  decimal_value d;
  if (v.kind == Value::Int) {
    // Goes through text because a double cannot hold every 64-bit integer exactly.
    std::string t = std::to_string(v.i);
    if (!decimal_parse(t.data(), t.size(), d)) throw SqlError(E_DECIMAL_FIT);
  } else if (v.kind == Value::Real) {
    if (!std::isfinite(v.d)) throw SqlError(E_CONV_NUMBER);
    if (decimal_from_double(v.d, &d) != 0) throw SqlError(E_DECIMAL_FIT);
  } else {
    if (!decimal_parse(v.s.data(), v.s.size(), d)) {
      double x = 0;
      // A number too large or too small for any DECIMAL, or no number.
      throw SqlError(parse_number(v.s, x) ? E_DECIMAL_FIT : E_CONV_NUMBER);
    }
  }
  if (decimal_fit_qualifier(&d, collength & 0xffff) != 0) throw SqlError(E_DECIMAL_FIT);
  return Value::text(decimal_text(d, s == 255 ? -1 : s));
}

Value to_char(const Value& v, int maxlen, bool ansi) {
  std::string s = v.kind == Value::Text || v.kind == Value::Blob ? v.s : v.str();
  if (static_cast<int>(s.size()) > maxlen) {
    size_t keep = static_cast<size_t>(maxlen);
    // With ansi, only blanks may be cut off: at length 2, "ab  " is stored as "ab" but "abc"
    // raises an error. Without it, the text is shortened silently. Lengths are in bytes.
    bool only_blanks = s.find_first_not_of(' ', keep) == std::string::npos;
    if (ansi && !only_blanks) throw SqlError(E_VALUE_TOO_LONG);
    s.resize(keep);
  }
  return Value::text(s);
}

// Reads 1..maxd digits at i.
bool digits_at(const std::string& t, size_t& i, int maxd, int& out) {
  size_t st = i;
  long long v = 0;
  // Reads one digit more than allowed, so that a run that is too long is refused instead of split:
  // with maxd 2, "123" fails.
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) &&
         static_cast<int>(i - st) < maxd + 1) {
    v = v * 10 + (t[i] - '0');
    ++i;
  }
  if (i == st || static_cast<int>(i - st) > maxd) return false;
  out = static_cast<int>(v);
  return true;
}

// Numbers are taken as day counts, with the fraction of a real dropped; text is parsed as a
// calendar date.
Value to_date(const Value& v) {
  static const long long kFirst = day_number(1, 1, 1), kLast = day_number(9999, 12, 31);
  if (v.kind == Value::Int || v.kind == Value::Real) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused before
    // the cast to an integer.
    if (v.kind == Value::Real &&
        !(v.d >= static_cast<double>(kFirst) && v.d <= static_cast<double>(kLast)))
      throw SqlError(E_BAD_DATE);
    long long n = v.kind == Value::Int ? v.i : static_cast<long long>(v.d);
    if (n < kFirst || n > kLast) throw SqlError(E_BAD_DATE);
    return Value::integer(n);
  }
  std::string t = trim(v.s);
  int y = 0, m = 0, d = 0;
  size_t i = 0;
  int a = 0, b = 0, c = 0;
  // mm/dd/yyyy (the default date format) or yyyy-mm-dd.
  if (!digits_at(t, i, 4, a)) throw SqlError(E_BAD_DATE);
  // Four digits before the '-' mark the year-first form; anything else must go on with '/'.
  if (i < t.size() && t[i] == '-' && i == 4) {
    ++i;
    if (!digits_at(t, i, 2, b) || i >= t.size() || t[i] != '-') throw SqlError(E_BAD_DATE);
    ++i;
    if (!digits_at(t, i, 2, c)) throw SqlError(E_BAD_DATE);
    y = a;
    m = b;
    d = c;
  } else {
    if (i >= t.size() || t[i] != '/') throw SqlError(E_BAD_DATE);
    ++i;
    if (!digits_at(t, i, 2, b) || i >= t.size() || t[i] != '/') throw SqlError(E_BAD_DATE);
    ++i;
    size_t ys = i;
    if (!digits_at(t, i, 4, c)) throw SqlError(E_BAD_DATE);
    m = a;
    d = b;
    y = c;
    // The century depends on how many digits were typed: "3/5/24" is 2024 and "3/5/75" is 1975,
    // but "3/5/0024" is year 24.
    if (i - ys <= 2) y += y < 50 ? 2000 : 1900;
  }
  // The month is tested before month_days() uses it as an index.
  if (i != t.size() || m < 1 || m > 12 || y < 1 || y > 9999 || d < 1 || d > month_days(y, m))
    throw SqlError(E_BAD_DATE);
  return Value::integer(day_number(y, m, d));
}

// The separator after each field, indexed by the field's unit. Units go up in twos, so the odd
// slots are unused; slot 4 is the blank between day and hour.
const char kSep[] = {'-', 0, '-', 0, ' ', 0, ':', 0, ':', 0, '.'};

// Fixed text of DATETIME or INTERVAL values, checked field by field.
Value to_dt(const Value& v, int coltype, int q) {
  // Fields are read from the start unit to the end unit and written again at fixed width, so for
  // YEAR TO DAY "2024-3-5" is stored as "2024-03-05".
  if (v.kind != Value::Text) throw SqlError(E_DATETIME_FIELD);
  bool interval = coltype == T_INTERVAL;
  int s = qualifier_start(q), e = qualifier_end(q), digits = qualifier_digits(q);
  std::string t = trim(v.s);
  size_t i = 0;
  bool neg = false;
  if (interval && i < t.size() && t[i] == '-') {
    neg = true;
    ++i;
  }
  std::string out = neg ? "-" : "";
  int fields[7] = {0, 0, 0, 0, 0, 0, 0};
  int last = e > U_SECOND ? U_SECOND : e;
  // A value with only a fraction must begin with its point; the field loops then do not run.
  if (s == U_FRACTION) {
    if (i >= t.size() || t[i] != '.') throw SqlError(E_DATETIME_FIELD);
  } else {
    // Each later field takes two digits and units are two apart, so this leaves the width of the
    // first field. Five digits from DAY to HOUR give 5 + 4 - 6 = 3.
    int lead = digits + s - e;
    for (int u = s; u <= last; u += 2) {
      int maxd = u == s ? lead : 2;
      if (!interval && u == U_YEAR) maxd = 4;
      int val = 0;
      if (!digits_at(t, i, maxd, val)) throw SqlError(E_DATETIME_FIELD);
      fields[u / 2] = val;
      char buf[16];
      // The first field of an INTERVAL is written without leading zeros, as its width depends on
      // the qualifier.
      if (u == s && interval) std::snprintf(buf, sizeof buf, "%d", val);
      else std::snprintf(buf, sizeof buf, u == U_YEAR ? "%04d" : "%02d", val);
      out += buf;
      if (u < last) {
        if (i >= t.size() || t[i] != kSep[u]) throw SqlError(E_DATETIME_FIELD);
        out += t[i++];
      }
    }
  }
  if (e > U_SECOND) {
    // The end unit also tells the number of fraction digits: 13 means three. A short or absent
    // fraction is filled with zeros, so ".5" becomes ".500".
    int n = e - 10;
    std::string frac;
    if (i < t.size() && t[i] == '.') {
      ++i;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) &&
             static_cast<int>(frac.size()) < n)
        frac += t[i++];
    }
    while (static_cast<int>(frac.size()) < n) frac += '0';
    out += "." + frac;
  }
  // Anything left over refuses the value, including fraction digits beyond the qualifier.
  if (i != t.size()) throw SqlError(E_DATETIME_FIELD);
  // Field ranges.
  for (int u = s; u <= last; u += 2) {
    int f = fields[u / 2];
    // An INTERVAL's first field is limited only by its digit count, so 100 hours is valid while
    // later hours stop at 23.
    bool leading = interval && u == s;
    if (leading) continue;
    bool ok = true;
    switch (u) {
      case U_YEAR: ok = f >= 1 && f <= 9999; break;
      case U_MONTH: ok = interval ? f <= 11 : (f >= 1 && f <= 12); break;
      case U_DAY:
        if (!interval) {
          // Without a year, the leap year 2000 is assumed, so that February 29 is accepted.
          int y = s == U_YEAR ? fields[0] : 2000;
          int m = s <= U_MONTH ? fields[1] : 1;
          ok = f >= 1 && f <= (s <= U_MONTH ? month_days(y, m) : 31);
        }
        break;
      case U_HOUR: ok = f <= 23; break;
      default: ok = f <= 59; break;
    }
    if (!ok) throw SqlError(E_DATETIME_FIELD);
  }
  return Value::text(out);
}

}  // namespace

// Accepts blanks around the number, a sign, a point and an exponent, and builds the base-100 form
// of decimal_value. Returns false when the text is no number or its size is out of range.
bool decimal_parse(const char* p, size_t n, decimal_value& v) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  while (n > i && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  bool neg = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
  // value = 0.digits x 10^point
  char digits[44];
  int nd = 0, point = 0;
  bool any = false, seen_point = false;
  for (; i < n; ++i) {
    char c = p[i];
    if (c >= '0' && c <= '9') {
      any = true;
      // Leading zeros are not kept, but those after the point move it: "0.0012" gives digits 12
      // and point -2, while "120" ends as digits 12 and point 3.
      if (nd == 0 && c == '0') {
        if (seen_point) --point;
        continue;
      }
      // Digits past the fortieth are dropped but still counted in point, so the magnitude stays
      // right.
      if (nd < 40) digits[nd++] = c;
      if (!seen_point) ++point;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) eneg = p[i++] == '-';
    if (i >= n) return false;
    long e = 0;
    // Stops growing at six digits, so a very long exponent cannot overflow; the range test below
    // then refuses it.
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
      if (e < 100000) e = e * 10 + (p[i] - '0');
    point += static_cast<int>(eneg ? -e : e);
  }
  if (i != n) return false;
  while (nd > 0 && digits[nd - 1] == '0') --nd;
  // Zero is settled before the exponent is tested, so "0e999" is valid, and "-0" loses its sign.
  if (nd == 0) {
    decimal_set_zero(&v);
    return true;
  }
  // Digit pairs: an odd point takes a leading zero digit.
  uint8_t pairs[22];
  int pos = 0, count = 0;
  // Pairs must line up with the point. "12.5" has point 2 and gives 12 50; "1.25" has point 1 and
  // gives 01 25; both have exponent 1. Forty digits and the added zero make at most 21 pairs.
  if (point % 2 != 0) {
    pos = -1;
    ++point;
  }
  for (; pos < nd && count < 21; pos += 2) {
    int hi = pos >= 0 ? digits[pos] - '0' : 0;
    int lo = pos + 1 < nd ? digits[pos + 1] - '0' : 0;
    pairs[count++] = static_cast<uint8_t>(hi * 10 + lo);
  }
  int exponent = point / 2;
  if (exponent > 200 || exponent < -200) return false;
  // A result that decimal_normalise() turned into a null counts as a failure too.
  return decimal_normalise(&v, neg ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE, exponent, pairs,
                           count) == 0 &&
         v.sign != DECIMAL_SIGN_NULL;
}

// A negative scale prints the digits the value has; otherwise exactly scale fraction digits are
// printed.
std::string decimal_text(const decimal_value& v, int scale) {
  std::string digits;
  for (int i = 0; i < v.count; ++i) {
    digits += static_cast<char>('0' + v.pairs[i] / 10);
    digits += static_cast<char>('0' + v.pairs[i] % 10);
  }
  int point = 2 * v.exponent;  // value = 0.digits x 10^point
  // Undoes the pair alignment: 01 25 with exponent 1 reads "0125" and point 2, then "125" and
  // point 1, which is 1.25.
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  point -= static_cast<int>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Zero is printed without a sign, and with scale 2 as "0.00".
  if (digits.empty()) return scale > 0 ? "0." + std::string(static_cast<size_t>(scale), '0') : "0";
  std::string ip, fp;
  // Here the number is below one: digits 12 with point -2 give "0.0012".
  if (point <= 0) {
    ip = "0";
    fp = std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // The point lies at or past the last digit: digits 12 with point 3 give "120".
    ip = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    ip = digits.substr(0, static_cast<size_t>(point));
    fp = digits.substr(static_cast<size_t>(point));
  }
  if (scale >= 0) {
    // Extra digits are cut, not rounded, which is why the callers that pass a scale run
    // decimal_fit_qualifier() first.
    if (fp.size() > static_cast<size_t>(scale)) fp.resize(static_cast<size_t>(scale));
    fp.resize(static_cast<size_t>(scale), '0');
  }
  std::string out = v.sign == DECIMAL_SIGN_NEGATIVE ? "-" : "";
  out += ip;
  if (!fp.empty()) out += "." + fp;
  return out;
}

// Numbers compare by value, so "1.5" equals "1.50". They sort before texts that are no numbers,
// and those compare by bytes, the shorter first when one begins the other.
int decimal_text_compare(const char* a, size_t an, const char* b, size_t bn) {
  if (an == bn && std::memcmp(a, b, an) == 0) return 0;
  decimal_value x, y;
  bool xa = decimal_parse(a, an, x), yb = decimal_parse(b, bn, y);
  if (xa && yb) return decimal_compare(&x, &y);
  if (xa != yb) return xa ? -1 : 1;
  int c = std::memcmp(a, b, an < bn ? an : bn);
  return c != 0 ? c : an < bn ? -1 : an > bn ? 1 : 0;
}

namespace {

// Days since 0000-03-01 of the proleptic Gregorian calendar.
long long civil_days(long long y, long long m, long long d) {
  // January and February count as the end of the year before, which puts the leap day last in its
  // year.
  y -= m <= 2;
  // Rounds down for negative years as well, so the year within the 400-year era stays 0 to 399.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  // Gives the days before each month counted from March: 0 for March, 31 for April, 61 for May.
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

}  // namespace

// Day 0 is December 31, 1899, so January 1, 1900 is day 1. The arguments are not checked here.
long long day_number(int y, int m, int d) { return civil_days(y, m, d) - civil_days(1899, 12, 31); }

// Takes the steps of civil_days() backwards: era, year within it, day of the year from March, then
// month and day.
void date_of(long long n, int& y, int& m, int& d) {
  long long z = n + civil_days(1899, 12, 31);
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  // Leap days are taken off before the division, or the last day of a leap year would fall into
  // the next: day 1460 gives 1459 / 365 = 3, not 4.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they belong to.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

long long today_day_number() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return day_number(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string current_datetime(int q) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // One reading of the clock in local time supplies all fields; the index is half the unit.
  int f[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  int s = qualifier_start(q), e = qualifier_end(q);
  std::string out;
  int last = e > U_SECOND ? U_SECOND : e;
  for (int u = s; u <= last && u <= U_SECOND; u += 2) {
    char buf[16];
    std::snprintf(buf, sizeof buf, u == U_YEAR ? "%04d" : "%02d", f[u / 2]);
    out += buf;
    if (u < last) out += kSep[u];
  }
  // The clock is read in whole seconds, so the fraction is all zeros.
  if (e > U_SECOND) out += "." + std::string(static_cast<size_t>(e - 10), '0');
  return out;
}

Value to_stored(const Value& v, int coltype, int l, bool ansi) {
  // NULL passes for every column type; whether the column allows it is not tested here.
  if (v.is_null()) return v;
  switch (coltype & kTypeMask) {
    case T_SMALLINT: return to_integer(v, -32767, 32767, E_RANGE_SMALLINT);
    case T_INTEGER:
    case T_SERIAL: return to_integer(v, -2147483647, 2147483647, E_RANGE_INTEGER);
    case T_FLOAT: return Value::real(number_of(v));
    case T_SMALLFLOAT: {
      double d = number_of(v);
      // Zero is exempt because it would fail the lower limit, which is the smallest float above
      // zero.
      if (d != 0 && (std::fabs(d) > 3.4028235e38 || std::fabs(d) < 1.401298464324817e-45))
        throw SqlError(E_RANGE_SMALLFLOAT);
      // Rounding to float now makes the stored value the one a float reader gets back.
      return Value::real(static_cast<double>(static_cast<float>(d)));
    }
    case T_DECIMAL:
    case T_MONEY: return to_decimal(v, l);
    case T_DATE: return to_date(v);
    case T_DATETIME:
    case T_INTERVAL: return to_dt(v, coltype & kTypeMask, l);
    case T_CHAR:
    case T_NCHAR: return to_char(v, l, ansi);
    case T_VARCHAR:
    case T_NVARCHAR: return to_char(v, l & 0xff, ansi);
    case T_BYTE: return Value::blob(v.kind == Value::Text || v.kind == Value::Blob ? v.s : v.str());
    case T_TEXT: return Value::text(v.kind == Value::Text || v.kind == Value::Blob ? v.s : v.str());
    default: throw SqlError(E_INTERNAL, "bad column type");
  }
}

// NULL and an empty text both give "", so a caller that must tell them apart has to test for NULL
// first.
std::string stored_to_text(const Value& v, int coltype, int l) {
  if (v.is_null()) return "";
  switch (coltype & kTypeMask) {
    case T_DATE: {
      if (v.kind != Value::Int) return v.str();
      int y, m, d;
      date_of(v.i, y, m, d);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
      return buf;
    }
    case T_DECIMAL:
    case T_MONEY: {
      int s = l & 0xff;
      // Text already carries its scale. Numbers are printed with it, so the integer 5 at scale 2
      // shows as "5.00".
      if (s == 255 || v.kind == Value::Text) return v.str();
      char buf[128];
      std::snprintf(buf, sizeof buf, "%.*f", s,
                    v.kind == Value::Int ? static_cast<double>(v.i) : v.d);
      return buf;
    }
    case T_BYTE: {
      static const char hex[] = "0123456789ABCDEF";
      std::string o;
      // The bytes are taken as unsigned, or those above 127 would index before the table.
      for (unsigned char c : v.s) {
        o += hex[c >> 4];
        o += hex[c & 15];
      }
      return o;
    }
    default: return v.str();
  }
}

}  // namespace tqs
