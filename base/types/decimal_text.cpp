// DECIMAL text: parsing with the locale's decimal point and thousands
// separator, the digit generator, the fixed-point and exponent writers, and
// the library's text-to-double parser.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "base/types/decimal.h"
#include "base/types/decimal_digits.h"
#include "base/types/display.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"

using tqtypes::DecDigits;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool at(std::string_view s, size_t i, const std::string& what) {
  return !what.empty() && i < s.size() && s[i] == what[0] &&
         (what.size() == 1 || s.compare(i, what.size(), what) == 0);
}

// Only blanks may follow, up to the end or a newline.
bool only_blanks_left(std::string_view s, size_t i) {
  while (i < s.size() && is_blank(s[i])) i++;
  return i == s.size() || s[i] == '\n' || s[i] == '\r';
}

// The exponent of a number text at s[*i], when there is one: 'e' or 'E',
// an optional sign and digits (all read).  The value stops at the first
// that passes limit (over is then set).
struct exponent {
  bool present = false;
  bool negative = false;
  int digits = 0;
  long value = 0;
  bool over = false;
};

exponent read_exponent(std::string_view s, size_t* i, long limit) {
  exponent x;
  if (*i >= s.size() || (s[*i] != 'e' && s[*i] != 'E')) return x;
  x.present = true;
  (*i)++;
  if (*i < s.size() && (s[*i] == '-' || s[*i] == '+')) {
    x.negative = s[*i] == '-';
    (*i)++;
  }
  while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9') {
    if (!x.over) {
      x.value = x.value * 10 + (s[*i] - '0');
      if (x.value > limit) x.over = true;
    }
    x.digits++;
    (*i)++;
  }
  return x;
}

// Hexadecimal "0x..." after the sign: a 32-bit signed integer.
int parse_hex(std::string_view s, size_t i, bool negative, decimal_value* v) {
  int64_t n = 0;
  size_t start = i;
  while (i < s.size()) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    n = n * 16 + digit;
    if (n > 0x7FFFFFFF) return DEC_E_NOTNUM;  // does not fit an int
    i++;
  }
  if (i == start || !only_blanks_left(s, i)) return DEC_E_NOTNUM;
  return decimal_from_long(static_cast<int32_t>(negative ? -n : n), v);
}

// Digit pairs whose first is not zero to a value, as decimal_normalise
// makes it: the trailing zero pairs dropped.  pairs holds at least
// DECIMAL_MAX_PAIRS bytes, zero past count.  What would be rounded or out
// of range goes to decimal_normalise.
int pairs_to_value(decimal_value* v, bool negative, int exponent, const uint8_t* pairs, int count) {
  while (count > 0 && pairs[count - 1] == 0) count--;
  if (count == 0 || pairs[0] == 0 || count > DECIMAL_MAX_PAIRS || exponent <= DECIMAL_EXP_MIN ||
      exponent >= DECIMAL_EXP_MAX) {
    return decimal_normalise(v, negative ? 0 : 1, exponent, pairs, count);
  }
  v->sign = negative ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE;
  v->exponent = static_cast<int16_t>(exponent);
  v->count = static_cast<int16_t>(count);
  memcpy(v->pairs, pairs, DECIMAL_MAX_PAIRS);  // the pairs past count are zero
  return 0;
}

// The common form of a number text, from s[i] to its end: digits with at
// most one one-byte point and no more than 32 significant digits, turned
// into digit pairs straight away.  The status, or -1 when the text has
// another form (the general reading below takes it).
int plain_number(std::string_view s, size_t i, char pt, bool negative, decimal_value* v) {
  auto digit = [](char c) { return static_cast<unsigned char>(c - '0') <= 9; };
  const char* p = s.data() + i;
  const char* end = s.data() + s.size();
  const char* start = p;
  while (p < end && *p == '0') p++;  // leading zeros
  const char* int_first = p;
  while (p < end && digit(*p)) p++;  // the integer digits
  const char* int_end = p;
  int n = static_cast<int>(int_end - int_first);
  if (n > 32) return -1;
  int exponent = n;
  bool any_digit = p > start;
  const char* frac_first = p;
  const char* frac_end = p;
  if (p < end && *p == pt) {
    p++;
    const char* frac = p;
    if (n == 0) {
      while (p < end && *p == '0') p++;  // zeros between the point and the first digit
      exponent = -static_cast<int>(p - frac);
    }
    frac_first = p;
    while (p < end && digit(*p)) p++;
    frac_end = p;
    if (frac_end - frac_first > 32 - n) return -1;
    any_digit = any_digit || p > frac;
  }
  if (p != end || !any_digit) return -1;
  if (int_end == int_first && frac_end == frac_first) {
    decimal_set_zero(v);
    return 0;
  }
  // Digit pairs from a pair edge: an odd exponent takes a leading zero.
  uint8_t pairs[DECIMAL_MAX_PAIRS + 1] = {};
  int count = 0;
  int high = -1;  // the first digit of a pair not yet complete
  if (exponent & 1) {
    high = 0;
    exponent++;
  }
  auto take = [&](const char* q, const char* q_end) {
    for (; q < q_end; q++) {
      int d = *q - '0';
      if (high < 0) {
        high = d;
      } else {
        pairs[count++] = static_cast<uint8_t>(high * 10 + d);
        high = -1;
      }
    }
  };
  take(int_first, int_end);
  take(frac_first, frac_end);
  if (high >= 0) pairs[count++] = static_cast<uint8_t>(high * 10);
  int rc = pairs_to_value(v, negative, exponent / 2, pairs, count);
  return rc == 0 ? 0 : DEC_E_NOTNUM;
}

// The decimal point of the thread's number settings when it is one byte,
// else 0; kept until the settings are loaded again.
struct point_cache {
  unsigned generation;  // 0: not yet read
  char point;
};
thread_local point_cache cached_point = {0, 0};

char single_point() {
  if (cached_point.generation != tqtypes::numbers_generation.load(std::memory_order_relaxed)) {
    const std::string& point = tqtypes::numbers().num_point;  // may load them
    cached_point.point = point.size() == 1 ? point[0] : 0;
    cached_point.generation = tqtypes::numbers_generation.load(std::memory_order_relaxed);
  }
  return cached_point.point;
}

// The common form (blanks, a sign, plain digits and a one-byte point) read
// straight away; -1 for any other text, which parse_text reads.
int quick_parse(std::string_view s, decimal_value* v) {
  char pt = single_point();
  if (pt == 0) return -1;
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) i++;
  if (i == s.size()) return -1;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    i++;
  }
  if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == pt)) return -1;
  if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) return -1;
  return plain_number(s, i, pt, negative, v);
}

int parse_text(std::string_view s, decimal_value* v) {
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  const std::string& point = ns.num_point;
  const std::string& sep = ns.num_sep;
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) i++;
  if (i == s.size()) {
    decimal_set_null(v);
    return 0;
  }
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    i++;
  }
  if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || at(s, i, point))) return DEC_E_NOTNUM;
  if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    return parse_hex(s, i + 2, negative, v);
  }
  int plain = point.size() == 1 ? plain_number(s, i, point[0], negative, v) : -1;
  if (plain >= 0) return plain;
  DecDigits x;
  x.sign = negative ? 0 : 1;
  int int_digits = 0, lead_frac_zeros = 0;
  bool seen_point = false, any_digit = false;
  while (i < s.size()) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (!seen_point) {
        if (x.n == 0 && c == '0') {
          // leading zero
        } else {
          if (x.n < 32) x.d[x.n++] = static_cast<uint8_t>(c - '0');
          int_digits++;
        }
      } else if (x.n == 0 && c == '0') {
        lead_frac_zeros++;
      } else if (x.n < 32) {
        x.d[x.n++] = static_cast<uint8_t>(c - '0');
      }
      i++;
    } else if (at(s, i, point)) {
      if (seen_point) return DEC_E_NOTNUM;
      seen_point = true;
      i += point.size();
    } else if (at(s, i, sep)) {
      if (seen_point && sep != " ") return DEC_E_NOTNUM;
      i += sep.size();
    } else {
      break;
    }
  }
  if (!any_digit) return DEC_E_NOTNUM;
  int e = 0;
  exponent ex = read_exponent(s, &i, 100000);
  if (ex.present) {
    if (ex.digits == 0 || ex.over) return DEC_E_NOTNUM;
    e = static_cast<int>(ex.negative ? -ex.value : ex.value);
    if (e < -129 || e > 125) return DEC_E_NOTNUM;
  }
  if (!only_blanks_left(s, i)) return DEC_E_NOTNUM;
  if (x.n == 0) {
    decimal_set_zero(v);
    return 0;
  }
  x.point = (int_digits > 0 ? int_digits : -lead_frac_zeros) + e;
  return tqtypes::from_digits(x, v) == 0 ? 0 : DEC_E_NOTNUM;
}

// The digits of v rounded to keep digits, as characters, with the point.
// With grow, a carry into a new first digit adds a digit (the count then
// follows the point: places after it stay the same).
std::string rounded_digits(const decimal_value* v, int keep, int* point, bool grow = true) {
  DecDigits x = tqtypes::to_digits(*v);
  *point = x.point;
  if (x.n == 0) {
    *point = 0;
    return std::string(keep > 0 ? static_cast<size_t>(keep) : 0, '0');
  }
  tqtypes::round_digits(x, keep);
  if (x.point != *point) {
    *point = x.point;  // a carry added a digit in front
    if (grow) keep++;
  }
  std::string out;
  if (keep <= 0 && x.n == 0) return out;
  for (int i = 0; i < x.n; i++) out += static_cast<char>('0' + x.d[i]);
  if (keep > static_cast<int>(out.size())) out.append(static_cast<size_t>(keep) - out.size(), '0');
  return out;
}

bool all_zero(const std::string& s) {
  for (char c : s) {
    if (c != '0') return false;
  }
  return true;
}

void put(char* buffer, int width, int& k, const std::string& s) {
  for (char c : s) {
    if (k < width) buffer[k++] = c;
  }
}

// Fixed-point text for places (mended: digits rounded at the place asked
// for, so 0.0159 to two places is 0.02).  The text, or "" when it needs the
// exponent form.
std::string fixed_text(const decimal_value* v, int places, bool float_style, int* point_out,
                       bool* rounds_to_zero) {
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  DecDigits x = tqtypes::to_digits(*v);
  int point0 = x.n == 0 ? 0 : x.point;
  int keep = point0 + places;
  int point = 0;
  std::string d = rounded_digits(v, keep, &point);
  if (x.n == 0) point = 0;
  bool zero = d.empty() || all_zero(d);
  *point_out = point;
  *rounds_to_zero = zero;
  bool negative = v->sign == DECIMAL_SIGN_NEGATIVE && (float_style || !zero);
  std::string text;
  if (negative) text += '-';
  if (point > 0) text += d.substr(0, static_cast<size_t>(point));
  else text += '0';
  if (places > 0) {
    std::string frac;
    if (point >= 0) {
      frac =
          d.substr(static_cast<size_t>(point) < d.size() ? static_cast<size_t>(point) : d.size());
    } else {
      frac.assign(static_cast<size_t>(-point), '0');
      frac += d;
    }
    if (static_cast<int>(frac.size()) > places) frac.resize(static_cast<size_t>(places));
    if (static_cast<int>(frac.size()) < places)
      frac.append(static_cast<size_t>(places) - frac.size(), '0');
    if (float_style && point0 <= 0) {
      // No integer digits: the text ends after the last non-zero digit; a
      // zero keeps two zeros.
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      if (frac.empty()) frac = "00";
    }
    text += ns.num_point;
    text += frac;
  }
  return text;
}

int to_fixed(const decimal_value* v, char* buffer, int width, int places, bool float_style) {
  if (width < 0) width = 0;
  memset(buffer, ' ', static_cast<size_t>(width));
  if (v->sign == DECIMAL_SIGN_NULL) return 0;
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  int point_len = static_cast<int>(ns.num_point.size());
  if (places < 0) {
    int f = decimal_digit_counts(v) & 0xFF;
    places = f < 1 ? 1 : f;
  }
  if (places > width) places = width;
  for (int guard = 0; guard < 8; guard++) {
    int point = 0;
    bool zero = false;
    std::string text = fixed_text(v, places, float_style, &point, &zero);
    int need = static_cast<int>(text.size());
    // A float that is not zero never shows as zero: when none of its digits
    // reach the places kept, the exponent form (or the stars) is due.
    if (float_style && zero && tqtypes::to_digits(*v).n > 0) break;
    if (need <= width) {
      int k = 0;
      put(buffer, width, k, text);
      return 0;
    }
    int kept = point + places;  // digits generated
    if (point < -3 || kept <= 0) break;
    int excess = need - width;
    if (places == 0 || excess > places + point_len) break;
    places = excess >= places ? 0 : places - excess;
  }
  // Exponent form.
  DecDigits x = tqtypes::to_digits(*v);
  bool negative = v->sign == DECIMAL_SIGN_NEGATIVE;
  int e = x.n == 0 ? 0 : x.point - 1;
  for (int guard = 0; guard < 3; guard++) {
    int cols = 4 + (negative ? 1 : 0) + (e < 0 ? 1 : 0) + (e >= 100 || e <= -100 ? 1 : 0);
    if (cols >= width) {
      memset(buffer, '*', static_cast<size_t>(width));
      return -1;
    }
    int sig = width - cols;
    if (sig > 1) sig -= point_len - 1;  // room for a point longer than one byte
    if (sig < 1) sig = 1;
    int point = 0;
    std::string d = rounded_digits(v, sig, &point, false);
    int e2 = x.n == 0 ? 0 : point - 1;
    if (e2 != e) {
      e = e2;  // rounding carried into a new digit: measure again
      continue;
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    std::string text;
    if (negative) text += '-';
    text += d.empty() ? '0' : d[0];
    if (d.size() > 1) {
      text += ns.num_point;
      text += d.substr(1);
    }
    text += 'e';
    if (e < 0) text += '-';
    char num[16];
    snprintf(num, sizeof num, "%02d", e < 0 ? -e : e);
    text += num;
    if (static_cast<int>(text.size()) > width) break;
    memset(buffer, ' ', static_cast<size_t>(width));
    int k = 0;
    put(buffer, width, k, text);
    return 0;
  }
  memset(buffer, '*', static_cast<size_t>(width));
  return -1;
}

}  // namespace

extern "C" {

int decimal_from_text(const char* text, int length, decimal_value* v) {
  types_status_set(0);
  int loc = types_locale_ensure();
  if (loc != 0) {
    decimal_set_zero(v);
    return types_status_set(loc);
  }
  size_t n = length < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(length));
  std::string_view s(text, n);
  int rc = quick_parse(s, v);
  if (rc < 0) rc = parse_text(s, v);
  if (rc != 0) {
    decimal_set_zero(v);
    return types_status_set(DEC_E_NOTNUM);
  }
  return 0;
}

const char* decimal_digits(const decimal_value* v, int count, int* point, int* negative, int mode) {
  *negative = v->sign == DECIMAL_SIGN_NEGATIVE ? 1 : 0;
  std::string d;
  if (v->sign == DECIMAL_SIGN_NULL) {
    *point = 0;
    d.assign(count > 0 ? static_cast<size_t>(count) : 0, ' ');
  } else {
    DecDigits x = tqtypes::to_digits(*v);
    int keep = mode == 2 ? count + (x.n == 0 ? 0 : x.point) : count;
    d = rounded_digits(v, keep, point, mode == 2);
  }
  char* buf = tqtypes::digit_buffer(d.size() + 2);
  if (buf == nullptr) {
    types_status_set(DEC_E_NOMEM);
    return nullptr;
  }
  memcpy(buf, d.c_str(), d.size() + 1);
  return buf;
}

int decimal_to_fixed(const decimal_value* v, char* buffer, int width, int places) {
  return to_fixed(v, buffer, width, places, false);
}

int decimal_to_fixed_float(const decimal_value* v, char* buffer, int width, int places) {
  return to_fixed(v, buffer, width, places, true);
}

int double_from_text(const char* text, double* d) {
  *d = 0;
  int loc = types_locale()->ensure();
  if (loc != 0) return loc;
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  std::string_view s = text;
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) i++;
  if (i == s.size()) {
    memset(d, 0xFF, sizeof *d);
    return 0;
  }
  *d = 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    i++;
  }
  if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || at(s, i, ns.num_point))) {
    return DEC_E_NOTNUM;
  }
  if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    decimal_value v;
    if (decimal_from_text(text + i, -1, &v) != 0) return DEC_E_NOTNUM;
    double r = 0;
    if (decimal_to_double(&v, &r) != 0) return DEC_E_NOTNUM;
    *d = negative ? -r : r;
    return 0;
  }
  std::string digits;
  int int_digits = 0, lead_frac_zeros = 0;
  bool seen_point = false, any = false;
  while (i < s.size()) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (digits.empty() && c == '0') {
        if (seen_point) lead_frac_zeros++;
      } else {
        if (digits.size() < 800) digits += c;
        if (!seen_point) int_digits++;
      }
      i++;
    } else if (!seen_point && at(s, i, ns.num_point)) {
      seen_point = true;
      i += ns.num_point.size();
    } else {
      break;
    }
  }
  if (!any) return DEC_E_NOTNUM;
  long e = 0;
  exponent ex = read_exponent(s, &i, 32767);
  if (ex.over) return DEC_E_BADEXP;
  if (ex.present) e = ex.negative ? -ex.value : ex.value;
  if (!only_blanks_left(s, i)) return DEC_E_NOTNUM;
  if (digits.empty()) {
    *d = negative ? -0.0 : 0.0;
    return 0;
  }
  // Exponent of the leading digit in scientific notation.
  long lead = (int_digits > 0 ? int_digits - 1 : -lead_frac_zeros - 1) + e;
  if (lead > 308 || lead < -308) return DEC_E_DBLRANGE;
  std::string c_text =
      "0." + digits + "e" + std::to_string((int_digits > 0 ? int_digits : -lead_frac_zeros) + e);
  errno = 0;
  double r = strtod(c_text.c_str(), nullptr);
  if (!isfinite(r)) return DEC_E_DBLRANGE;
  *d = negative ? -r : r;
  return 0;
}

}  // extern "C"
