// DECIMAL core: normalisation, the packed form, comparison, rounding and
// truncation, digit counts, integer and floating-point conversions, and
// exact addition and multiplication (rounded once, at the 17th pair).
#include "base/types/decimal.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/types/decimal_digits.h"

namespace tqtypes {

DecDigits to_digits(const decimal_value& v) {
  // The result stands for 0.d1d2d3... times 10^point, with sign 0 for negative and 1 otherwise.
  // 12.5 is held as pairs 12 50 with exponent 1 and becomes the digits 1 2 5 with point 2. NULL
  // has no form here, so callers test for it first.
  DecDigits x;
  x.sign = v.sign == DECIMAL_SIGN_NEGATIVE ? 0 : 1;
  int n = 0;
  for (int i = 0; i < v.count && i < DECIMAL_MAX_PAIRS; i++) {
    x.d[n++] = static_cast<uint8_t>(v.pairs[i] / 10);
    x.d[n++] = static_cast<uint8_t>(v.pairs[i] % 10);
  }
  x.point = 2 * v.exponent;
  int start = 0;
  // A first pair below 10 brings a leading zero digit. It must go, because round_digits counts its
  // digits from the first significant one: 5 is the pair 05 with exponent 1, and becomes the digit
  // 5 with point 1.
  while (start < n && x.d[start] == 0) {
    start++;
    x.point--;
  }
  if (start > 0) {
    memmove(x.d, x.d + start, static_cast<size_t>(n - start));
    n -= start;
  }
  while (n > 0 && x.d[n - 1] == 0) n--;
  x.n = n;
  if (n == 0) x.point = 0;
  return x;
}

void round_digits(DecDigits& x, int keep) {
  if (keep >= x.n) return;
  // The rounding position lies at least one whole digit above the first digit, so even 9 is less
  // than half of it and the value becomes zero. A keep of exactly 0 can still round up to 1.
  if (keep < 0) {
    x.n = 0;
    return;
  }
  // Halves round away from zero, as the sign plays no part. The first dropped digit alone decides.
  bool up = x.d[keep] >= 5;
  x.n = keep;
  if (!up) {
    while (x.n > 0 && x.d[x.n - 1] == 0) x.n--;
    return;
  }
  // The carry runs through the nines, and the final x.n = i + 1 cuts them off: 12996 kept to 4
  // digits becomes 13, with point unchanged.
  int i = keep - 1;
  while (i >= 0 && x.d[i] == 9) {
    x.d[i] = 0;
    i--;
  }
  if (i < 0) {
    // Every kept digit was 9 (or none was kept): the value becomes 1 in the
    // next decimal position up.
    x.d[0] = 1;
    x.n = 1;
    x.point++;
    return;
  }
  x.d[i]++;
  x.n = i + 1;
}

// A negative value of the largest exponent whose first pair is 99 and
// that has more pairs packs as two zero bytes, which mean NULL: such a
// value cannot be stored, so it is not a DECIMAL at all (overflow).
bool packs_as_null(bool negative, int exponent, const uint8_t* pairs, int count) {
  // The exponent byte of a negative value is stored inverted, so the largest exponent gives 0, and
  // a 99 that is followed by further digits is stored as 99 - 99 = 0.
  if (!negative || exponent != DECIMAL_EXP_MAX || count < 2 || pairs[0] != 99) return false;
  // With only zeros behind it, the 99 is the last significant pair and is stored as 100 - 99 = 1,
  // which stays distinct from NULL.
  for (int i = 1; i < count; i++) {
    if (pairs[i] != 0) return true;
  }
  return false;
}

int from_digits(const DecDigits& x, decimal_value* v) {
  // There is room for more pairs than a DECIMAL keeps, so that decimal_normalise sees the digits
  // it has to round away.
  uint8_t buf[42] = {};
  int n = 0;
  int point = x.point;
  int start = 0;
  while (start < x.n && x.d[start] == 0) {
    start++;
    point--;
  }
  if (start == x.n) {
    decimal_set_zero(v);
    return 0;
  }
  // The digits 1 2 5 with point 1, which is 1.25, become 01 25 with exponent 1. Once point is
  // even, the division by 2 is exact for negative points as well.
  if (point & 1) {  // odd: a leading 0 digit puts the point on a pair edge
    buf[n++] = 0;
    point++;
  }
  for (int i = start; i < x.n && n < 42; i++) buf[n++] = x.d[i];
  if (n & 1) buf[n++] = 0;
  uint8_t pairs[21];
  int count = n / 2;
  for (int i = 0; i < count; i++) {
    pairs[i] = static_cast<uint8_t>(buf[2 * i] * 10 + buf[2 * i + 1]);
  }
  return decimal_normalise(v, x.sign, point / 2, pairs, count);
}

}  // namespace tqtypes

using tqtypes::DecDigits;

extern "C" {

void decimal_set_null(decimal_value* v) {
  memset(v, 0, sizeof *v);
  v->sign = DECIMAL_SIGN_NULL;
}

void decimal_set_zero(decimal_value* v) {
  // Clearing the whole structure leaves zeros in the unused pairs, which every stored value has.
  memset(v, 0, sizeof *v);
  v->sign = DECIMAL_SIGN_POSITIVE;
  // The smallest exponent together with a count of 0 ranks zero below every other magnitude in
  // compare_magnitude without a special case. decimal_is_zero tests for exactly this form.
  v->exponent = DECIMAL_EXP_MIN;
}

int decimal_is_null(const decimal_value* v) { return v->sign == DECIMAL_SIGN_NULL; }

int decimal_normalise(decimal_value* v, int sign, int exponent, const uint8_t* pairs, int count) {
  if (sign == DECIMAL_SIGN_NULL) {
    decimal_set_null(v);
    return 0;
  }
  // The value is 0.P1P2... times 100^exponent, so each leading zero pair dropped lowers the
  // exponent by one: 00 05 with exponent 1 is 05 with exponent 0, or 0.05. The first and last
  // pairs of a stored value are never zero, and comparison and digit counting depend on that.
  int first = 0;
  while (first < count && pairs[first] == 0) {
    first++;
    exponent--;
  }
  int last = count;
  while (last > first && pairs[last - 1] == 0) last--;
  if (last == first) {
    decimal_set_zero(v);
    return 0;
  }
  // The pairs are gathered in a local array before v is cleared, so the input may be v's own
  // pairs.
  uint8_t p[DECIMAL_MAX_PAIRS];
  int n = last - first;
  if (n > DECIMAL_MAX_PAIRS) {
    // A first dropped pair of 50 or more means at least half a unit of the last kept pair, so the
    // pairs behind it need no look.
    bool up = pairs[first + DECIMAL_MAX_PAIRS] >= 50;
    memcpy(p, pairs + first, DECIMAL_MAX_PAIRS);
    n = DECIMAL_MAX_PAIRS;
    if (up) {
      int i = n - 1;
      while (i >= 0 && p[i] == 99) {
        p[i] = 0;
        i--;
      }
      // All kept pairs were 99, so the value is now 1 in the next higher pair.
      if (i < 0) {
        p[0] = 1;
        n = 1;
        exponent++;
      } else {
        p[i]++;
      }
    }
    while (n > 0 && p[n - 1] == 0) n--;
  } else {
    memcpy(p, pairs + first, static_cast<size_t>(n));
  }
  memset(v, 0, sizeof *v);
  v->sign = sign == DECIMAL_SIGN_NEGATIVE ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE;
  v->count = static_cast<int16_t>(n);
  memcpy(v->pairs, p, static_cast<size_t>(n));
  // Outside the range, v keeps its digits with the exponent held at the limit, which is not the
  // true value. Callers have to go by the return code, and from_binary replaces such a value with
  // NULL.
  if (exponent < DECIMAL_EXP_MIN) {
    v->exponent = DECIMAL_EXP_MIN;
    return DEC_E_UNDERFLOW;
  }
  if (exponent > DECIMAL_EXP_MAX) {
    v->exponent = DECIMAL_EXP_MAX;
    return DEC_E_OVERFLOW;
  }
  v->exponent = static_cast<int16_t>(exponent);
  if (tqtypes::packs_as_null(v->sign == DECIMAL_SIGN_NEGATIVE, exponent, p, n))
    return DEC_E_OVERFLOW;
  return 0;
}

int decimal_packed_size(int length_word) {
  // The high byte is the digit count and the low byte the scale. An odd scale leaves half of the
  // last pair unused and can cost a further byte: 4 digits with scale 2 take (4 + 0 + 3) / 2 = 3
  // bytes, but with scale 1 they take 4, as 123.4 is 01 23 40 behind the exponent byte. The mask
  // removes a sign extended from 16 bits.
  unsigned n = static_cast<unsigned>(length_word) & 0xFFFFu;
  return static_cast<int>(((n >> 8) + (n & 1) + 3) / 2);
}

int decimal_load_packed(const uint8_t* bytes, int len, decimal_value* v) {
  if (len < 1) {
    decimal_set_null(v);
    return DEC_E_NOTNUM;
  }
  if (bytes[0] == 0 && (len < 2 || bytes[1] == 0)) {
    decimal_set_null(v);
    return 0;
  }
  // The top bit is set for values that are not negative. Exponent 1 is biased to 65, so its byte
  // is 0xC1 for a positive value and 0x3E, with all bits inverted, for a negative one.
  bool negative = (bytes[0] & 0x80) == 0;
  int exponent = negative ? ((bytes[0] ^ 0x7F) & 0x7F) - 64 : (bytes[0] & 0x7F) - 64;
  int n = len - 1;
  // One pair more than fits is read, so that decimal_normalise can round by it.
  if (n > DECIMAL_MAX_PAIRS + 1) n = DECIMAL_MAX_PAIRS + 1;
  uint8_t p[DECIMAL_MAX_PAIRS + 1];
  for (int i = 0; i < n; i++) {
    if (bytes[1 + i] > 99) {  // not a digit pair: a damaged value
      decimal_set_null(v);
      return DEC_E_NOTNUM;
    }
    p[i] = bytes[1 + i];
  }
  if (negative) {
    // Negative pairs are a base-100 complement: the last nonzero pair is taken from 100 and those
    // before it from 99. The stored pairs 87 50 give back 12 50. Trailing zeros are padding and
    // must be skipped, or they would turn into digits.
    int last = n - 1;
    while (last >= 0 && p[last] == 0) last--;
    if (last >= 0) {
      p[last] = static_cast<uint8_t>(100 - p[last]);
      for (int i = 0; i < last; i++) p[i] = static_cast<uint8_t>(99 - p[i]);
    }
  }
  return decimal_normalise(v, negative ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE, exponent, p,
                           n);
}

int decimal_store_packed(const decimal_value* v, uint8_t* bytes, int len) {
  if (len < 1) return DEC_E_OVERFLOW;
  // All zero bytes are the NULL form and also the padding of a short value. The failures below
  // return before anything else is written, so they leave NULL in the buffer.
  memset(bytes, 0, static_cast<size_t>(len));
  if (v->sign == DECIMAL_SIGN_NULL) return 0;
  int room = len - 1;
  uint8_t p[DECIMAL_MAX_PAIRS] = {};
  int count = v->count;
  int exponent = v->exponent;
  // Rounding works on a copy, and v stays unchanged.
  memcpy(p, v->pairs, static_cast<size_t>(count));
  if (count > room) {
    // The field is shorter than the value, so the value is rounded to the pairs that fit, in the
    // same way as in decimal_normalise.
    bool up = p[room] >= 50;
    count = room;
    if (up) {
      int i = count - 1;
      while (i >= 0 && p[i] == 99) {
        p[i] = 0;
        i--;
      }
      if (i < 0) {
        memset(p, 0, sizeof p);
        if (count == 0) return DEC_E_OVERFLOW;
        p[0] = 1;
        exponent++;
      } else {
        p[i]++;
      }
    }
    if (count == 0) return DEC_E_OVERFLOW;  // no room for any digit
  }
  if (exponent > DECIMAL_EXP_MAX) return DEC_E_OVERFLOW;
  bool negative = v->sign == DECIMAL_SIGN_NEGATIVE;
  // Tested again although decimal_normalise has done so, because rounding may have changed the
  // pairs or raised the exponent.
  if (tqtypes::packs_as_null(negative, exponent, p, count)) return DEC_E_OVERFLOW;
  int biased = exponent + 64;
  if (negative) {
    bytes[0] = static_cast<uint8_t>((biased & 0x7F) ^ 0x7F);
    // The carry can leave zero pairs at the end. They must stay zero bytes, because
    // decimal_load_packed looks for the last nonzero pair to undo the complement.
    int last = count - 1;
    while (last >= 0 && p[last] == 0) last--;
    for (int i = 0; i <= last; i++) {
      bytes[1 + i] = static_cast<uint8_t>(i == last ? 100 - p[i] : 99 - p[i]);
    }
  } else {
    bytes[0] = static_cast<uint8_t>(0x80 | biased);
    memcpy(bytes + 1, p, static_cast<size_t>(count));
  }
  return 0;
}

static int compare_magnitude(const decimal_value* a, const decimal_value* b) {
  // Both operands have to be normalised: only with a nonzero first pair does the larger exponent
  // mean the larger magnitude.
  if (a->exponent != b->exponent) return a->exponent > b->exponent ? 1 : -1;
  int n = a->count < b->count ? a->count : b->count;
  for (int i = 0; i < n; i++) {
    if (a->pairs[i] != b->pairs[i]) return a->pairs[i] > b->pairs[i] ? 1 : -1;
  }
  // All shared pairs are equal and the last pair of the longer value is not zero, so the longer
  // one is larger: 12 50 is above 12.
  if (a->count != b->count) return a->count > b->count ? 1 : -1;
  return 0;
}

int decimal_compare(const decimal_value* a, const decimal_value* b) {
  // -2 means that no order exists. A caller that only tests for a negative result would take NULL
  // as the smaller value.
  if (a->sign == DECIMAL_SIGN_NULL || b->sign == DECIMAL_SIGN_NULL) return -2;
  if (a->sign != b->sign) return a->sign == DECIMAL_SIGN_POSITIVE ? 1 : -1;
  int r = compare_magnitude(a, b);
  return a->sign == DECIMAL_SIGN_NEGATIVE ? -r : r;
}

int decimal_is_zero(const decimal_value* v) {
  return v->sign != DECIMAL_SIGN_NULL && v->count == 0 && v->exponent == DECIMAL_EXP_MIN ? 1 : 0;
}

static int fraction_digits(const decimal_value* v) {
  if (v->count == 0 || v->count <= v->exponent) return 0;
  // 12.5 is 12 50 with exponent 1: one pair behind the point makes 2 digits, less one for the
  // final 0.
  int f = 2 * (v->count - v->exponent);
  if (v->pairs[v->count - 1] % 10 == 0) f--;
  return f;
}

int decimal_integer_digits(const decimal_value* v) {
  if (v->sign == DECIMAL_SIGN_NULL || v->count == 0 || v->exponent <= 0) return 0;
  // 123 is 01 23 with exponent 2, so 4 digits less the leading 0 make 3.
  return 2 * v->exponent - (v->pairs[0] < 10 ? 1 : 0);
}

int decimal_digit_counts(const decimal_value* v) {
  if (v->sign == DECIMAL_SIGN_NULL || v->count == 0) return 0;
  int frac = fraction_digits(v);
  int sig;
  if (v->exponent > 0) {
    sig = decimal_integer_digits(v) + frac;
  } else {
    // Below 1, the zeros between the point and the first digit are not significant: 0.0012 is the
    // pair 12 with exponent -1, with 4 fraction digits, 2 leading zeros and 2 significant digits.
    int leading = 2 * -v->exponent + (v->pairs[0] < 10 ? 1 : 0);
    sig = frac - leading;
  }
  return (sig << 8) | frac;
}

int decimal_digit_counts_min(const decimal_value* v) {
  int w = decimal_digit_counts(v);
  int sig = w >> 8, frac = w & 0xFF;
  // The precision is raised to the scale, so 0.0012 counts as 4 digits with 4 behind the point
  // instead of 2 with 4.
  if (sig < frac) sig = frac;
  return (sig << 8) | frac;
}

int decimal_round(decimal_value* v, int places) {
  if (v->sign == DECIMAL_SIGN_NULL || v->count == 0) return 0;
  DecDigits x = tqtypes::to_digits(*v);
  // point digits stand before the decimal point, so point + places are kept. 12.345 to 2 places
  // keeps 4 digits and gives 12.35. Negative places round to tens or hundreds: 1234 to -2 keeps 2
  // digits and gives 1200.
  int keep = x.point + places;
  if (keep >= x.n) return 0;
  tqtypes::round_digits(x, keep);
  return tqtypes::from_digits(x, v);
}

int decimal_truncate(decimal_value* v, int places) {
  if (v->sign == DECIMAL_SIGN_NULL || v->count == 0) return 0;
  DecDigits x = tqtypes::to_digits(*v);
  int keep = x.point + places;
  if (keep >= x.n) return 0;
  // The digits are cut without a carry, so the value moves toward zero. If nothing is left,
  // from_digits yields zero.
  x.n = keep < 0 ? 0 : keep;
  return tqtypes::from_digits(x, v);
}

int decimal_fit_qualifier(decimal_value* v, int length_word) {
  if (v->sign == DECIMAL_SIGN_NULL) return 0;
  int precision = (length_word >> 8) & 0xFF;
  int scale = length_word & 0xFF;
  // A scale of 0xFF marks a floating DECIMAL, which limits only the number of significant digits.
  // The position of the point does not matter.
  if (scale == 0xFF) {
    if (v->count == 0) return 0;
    DecDigits x = tqtypes::to_digits(*v);
    if (x.n > precision) {
      tqtypes::round_digits(x, precision);
      if (tqtypes::from_digits(x, v) != 0) return -1;
    }
    return 0;
  }
  // Rounding comes before the check of the integer digits because it can add one: 99.99 with
  // precision 3 and scale 1 becomes 100, whose 3 integer digits exceed 3 - 1 = 2. On failure v may
  // already be rounded.
  if (fraction_digits(v) > scale) {
    if (decimal_round(v, scale) != 0) return -1;
  }
  if (decimal_integer_digits(v) > precision - scale) return -1;
  return 0;
}

int decimal_from_long(int32_t n, decimal_value* v) {
  // The smallest 32-bit integer stands for NULL, here and in decimal_to_long.
  if (n == INT32_MIN) {
    decimal_set_null(v);
    return 0;
  }
  int64_t m = n < 0 ? -static_cast<int64_t>(n) : n;
  // Five pairs hold the largest magnitude, 21 47 48 36 47. The exponent 5 puts the point behind
  // the last pair, and the leading zero pairs are removed by decimal_normalise.
  uint8_t p[5];
  for (int i = 4; i >= 0; i--) {
    p[i] = static_cast<uint8_t>(m % 100);
    m /= 100;
  }
  return decimal_normalise(v, n < 0 ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE, 5, p, 5);
}

int decimal_from_short(int n, decimal_value* v) {
  // The NULL of a 16-bit integer must be caught before widening, since decimal_from_long would
  // take it as an ordinary number.
  if (n == -32768) {
    decimal_set_null(v);
    return 0;
  }
  return decimal_from_long(n, v);
}

int decimal_to_long(const decimal_value* v, int32_t* n) {
  if (v->sign == DECIMAL_SIGN_NULL) {
    *n = INT32_MIN;
    return 0;
  }
  *n = 0;
  // A larger exponent means at least 100^5, beyond 32 bits. The test also keeps m small enough for
  // 64 bits.
  if (v->exponent > 5) return DEC_E_OVERFLOW;
  int64_t m = 0;
  // Only the pairs before the point are read, so a fraction is dropped without rounding. Trailing
  // zero pairs are not stored and count as 0: 1200 is the pair 12 with exponent 2.
  for (int i = 0; i < v->exponent; i++) {
    m = m * 100 + (i < v->count ? v->pairs[i] : 0);
  }
  // The same limit holds for both signs, so a result can never be INT32_MIN, which would read as
  // NULL.
  if (m > 2147483647) return DEC_E_OVERFLOW;
  *n = static_cast<int32_t>(v->sign == DECIMAL_SIGN_NEGATIVE ? -m : m);
  return 0;
}

static bool all_ones(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i++) {
    if (b[i] != 0xFF) return false;
  }
  return true;
}

// Packs the digits of the C runtime's exponent form ("d.ddde+XX").
static int from_exponent_text(const char* text, decimal_value* v) {
  DecDigits x;
  const char* s = text;
  if (*s == '-') {
    x.sign = 0;
    s++;
  }
  for (; *s && *s != 'e'; s++) {
    // Anything that is not a digit is skipped, so the decimal mark may be any character.
    if (*s >= '0' && *s <= '9' && x.n < 40) x.d[x.n++] = static_cast<uint8_t>(*s - '0');
  }
  int e = *s == 'e' ? atoi(s + 1) : 0;
  // One digit stands before the mark, so "1.25e+01" gives the digits 1 2 5 with point 2, which is
  // 12.5.
  x.point = e + 1;
  return tqtypes::from_digits(x, v);
}

// A binary floating value (its bytes at bits, size n, for the null test;
// its value as d) to DECIMAL through its text with the given digits after
// the point.
static int from_binary(const void* bits, size_t n, double d, int digits, decimal_value* v) {
  // This has to come before the finite test: a value with all bits set is a NaN and would
  // otherwise be reported as an overflow.
  if (all_ones(bits, n)) {
    decimal_set_null(v);
    return 0;
  }
  if (!isfinite(d)) {
    decimal_set_null(v);
    return DEC_E_OVERFLOW;
  }
  // Negative zero also compares equal to 0, and so becomes the one positive zero.
  if (d == 0) {
    decimal_set_zero(v);
    return 0;
  }
  char text[64];
  snprintf(text, sizeof text, "%.*e", digits, d);
  int rc = from_exponent_text(text, v);
  if (rc != 0) decimal_set_null(v);
  return rc;
}

int decimal_from_double(double d, decimal_value* v) { return from_binary(&d, sizeof d, d, 15, v); }

// The NULL test looks at the four bytes of the float itself, because widening to double changes
// the bit pattern. Seven digits behind the point make 8 significant ones.
int decimal_from_float(float f, decimal_value* v) { return from_binary(&f, sizeof f, f, 7, v); }

int decimal_to_double(const decimal_value* v, double* d) {
  if (v->sign == DECIMAL_SIGN_NULL) {
    memset(d, 0xFF, sizeof *d);
    return 0;
  }
  if (v->count == 0) {
    *d = 0;
    return 0;
  }
  // "0.<digits>e<point>" in the C locale, then the C runtime's correctly
  // rounded conversion.
  char text[80];
  size_t k = 0;
  if (v->sign == DECIMAL_SIGN_NEGATIVE) text[k++] = '-';
  text[k++] = '0';
  text[k++] = '.';
  for (int i = 0; i < v->count; i++) {
    text[k++] = static_cast<char>('0' + v->pairs[i] / 10);
    text[k++] = static_cast<char>('0' + v->pairs[i] % 10);
  }
  snprintf(text + k, sizeof text - k, "e%d", 2 * v->exponent);
  errno = 0;
  double r = strtod(text, nullptr);
  if (!isfinite(r)) {
    *d = 0;
    return DEC_E_OVERFLOW;
  }
  *d = r;
  return 0;
}

int digits_pack(const char* digits, uint8_t* pairs, int odd) {
  // At most 32 digits are taken, and a zero in front and one behind bring this to 34. "12345"
  // becomes 01 23 45 with odd equal to 1, and 12 34 50 otherwise. The digits must be plain decimal
  // characters.
  char buf[34];
  int n = 0;
  if (odd == 1) buf[n++] = '0';
  for (int i = 0; digits[i] && i < 32; i++) buf[n++] = digits[i];
  if (n & 1) buf[n++] = '0';
  int count = n / 2;
  for (int i = 0; i < count; i++) {
    pairs[i] = static_cast<uint8_t>((buf[2 * i] - '0') * 10 + (buf[2 * i + 1] - '0'));
  }
  return count;
}

void digits_unpack(const uint8_t* pairs, int count, char* text) {
  // text needs room for 2 * count + 1 characters.
  for (int i = 0; i < count; i++) {
    text[2 * i] = static_cast<char>('0' + pairs[i] / 10);
    text[2 * i + 1] = static_cast<char>('0' + pairs[i] % 10);
  }
  text[2 * count] = 0;
}

// Exact sum or difference of magnitudes on a common pair grid, rounded once
// by the normalisation.
int decimal_add(const decimal_value* a, const decimal_value* b, decimal_value* result) {
  if (a->sign == DECIMAL_SIGN_NULL || b->sign == DECIMAL_SIGN_NULL) {
    decimal_set_null(result);
    return 0;
  }
  // Zero is handled apart because its exponent is the smallest possible and would stretch the grid
  // for nothing.
  if (b->count == 0) {
    *result = *a;
    return 0;
  }
  if (a->count == 0) {
    *result = *b;
    return 0;
  }
  const decimal_value* big = a;
  const decimal_value* small = b;
  // The smaller magnitude is always taken from the larger, so the difference is not negative and
  // the sign of the larger is that of the result.
  if (compare_magnitude(a, b) < 0) {
    big = b;
    small = a;
  }
  // Position k of the grid is the pair worth 100^(hi - 1 - k), k from 0;
  // slot 0 of work[] holds the carry above it.
  int hi = big->exponent;
  int lo_big = big->exponent - big->count;
  int lo_small = small->exponent - small->count;
  int lo = lo_big < lo_small ? lo_big : lo_small;
  int width = hi - lo;
  int work[DECIMAL_MAX_PAIRS * 2 + 130] = {};
  if (width < 1 || width + 1 > static_cast<int>(sizeof work / sizeof work[0])) {
    decimal_set_null(result);
    return DEC_E_OVERFLOW;  // operands outside the exponent range
  }
  for (int i = 0; i < big->count; i++) work[1 + i] = big->pairs[i];
  // offset is the number of pairs by which the smaller operand starts further right. For 12.5 +
  // 0.75 it is 1: 12 50 and 00 75 give 12 125, and after the carry 13 25.
  int offset = hi - small->exponent;
  bool subtract = big->sign != small->sign;
  for (int i = 0; i < small->count; i++) {
    int k = 1 + offset + i;
    work[k] += subtract ? -small->pairs[i] : small->pairs[i];
  }
  // The order from the lowest pair up matters, as each carry or borrow changes the next slot. A
  // slot lies between 0 - 99 - 1 and 99 + 99 + 1, so one correction by 100 is enough.
  for (int k = width; k >= 1; k--) {
    if (work[k] >= 100) {
      work[k] -= 100;
      work[k - 1] += 1;
    } else if (work[k] < 0) {
      work[k] += 100;
      work[k - 1] -= 1;
    }
  }
  uint8_t pairs[DECIMAL_MAX_PAIRS * 2 + 130];
  for (int k = 0; k <= width; k++) pairs[k] = static_cast<uint8_t>(work[k]);
  // Everything needed from the operands has been read by now, so result may be the same object as
  // a or b. The exponent is hi + 1 because slot 0 is one pair above the grid; if it is empty,
  // normalisation takes it off again.
  int sign = big->sign;
  int rc = decimal_normalise(result, sign, hi + 1, pairs, width + 1);
  return rc;
}

int decimal_sub(const decimal_value* a, const decimal_value* b, decimal_value* result) {
  decimal_value nb = *b;
  // Zero keeps its positive sign and NULL stays NULL. The sign is turned in a copy, so b itself is
  // not changed.
  if (nb.sign != DECIMAL_SIGN_NULL && nb.count > 0) {
    nb.sign = nb.sign == DECIMAL_SIGN_NEGATIVE ? DECIMAL_SIGN_POSITIVE : DECIMAL_SIGN_NEGATIVE;
  }
  return decimal_add(a, &nb, result);
}

int decimal_mul(const decimal_value* a, const decimal_value* b, decimal_value* result) {
  if (a->sign == DECIMAL_SIGN_NULL || b->sign == DECIMAL_SIGN_NULL) {
    decimal_set_null(result);
    return 0;
  }
  if (a->count == 0 || b->count == 0) {
    decimal_set_zero(result);
    return 0;
  }
  int work[2 * DECIMAL_MAX_PAIRS] = {};
  for (int i = a->count - 1; i >= 0; i--) {
    for (int j = b->count - 1; j >= 0; j--) {
      // Carries can wait until all products are added: a slot receives at most DECIMAL_MAX_PAIRS
      // products of at most 99 * 99 = 9801, which an int holds easily.
      work[i + j + 1] += a->pairs[i] * b->pairs[j];
    }
  }
  int n = a->count + b->count;
  // Carries move from the lowest slot up, and slot 0 takes the last one. It stays below 100,
  // because the product of two fractions below 1 is below 1.
  for (int k = n - 1; k >= 1; k--) {
    work[k - 1] += work[k] / 100;
    work[k] %= 100;
  }
  uint8_t pairs[2 * DECIMAL_MAX_PAIRS];
  for (int k = 0; k < n; k++) pairs[k] = static_cast<uint8_t>(work[k]);
  int sign = a->sign == b->sign ? DECIMAL_SIGN_POSITIVE : DECIMAL_SIGN_NEGATIVE;
  // The exponents add, as each operand is a fraction times a power of 100. 5 * 5 gives the slots
  // 00 25 with exponent 2, and dropping the empty pair makes it 25 with exponent 1.
  return decimal_normalise(result, sign, a->exponent + b->exponent, pairs, n);
}

}  // extern "C"
