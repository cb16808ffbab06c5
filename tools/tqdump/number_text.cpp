// The digit text of a DECIMAL for the picture engine, the plain form of a
// number text in the client locale, and the unload text of FLOAT and
// SMALLFLOAT values.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>
#include <new>
#include <stdexcept>
#include <string>

#include "base/types/display.h"
#include "base/types/types_locale.h"
#include "tools/tqdump/number_text.h"

namespace {

// The thread's work buffer of digit text: at least 80 bytes.
thread_local std::string digit_work;

int digits_of(const decimal_value* v, int places, int* int_digits, int* negative,
              std::string& work) {
  if (places < 0) places = 0;
  work.reserve(static_cast<size_t>(places) + 2 > 80 ? static_cast<size_t>(places) + 2 : 80);
  work.clear();
  *int_digits = 0;
  *negative = 0;
  if (decimal_is_null(v)) {
    work.assign(static_cast<size_t>(places), ' ');
    return 0;
  }
  *negative = v->sign == DECIMAL_SIGN_NEGATIVE ? 1 : 0;
  int count = v->count;
  if (count < 0) count = 0;
  if (count > DECIMAL_MAX_PAIRS) count = DECIMAL_MAX_PAIRS;
  int integer = 0;
  if (count > 0) {
    for (int i = 0; i < count; i++) {
      work.push_back(static_cast<char>('0' + v->pairs[i] / 10 % 10));
      work.push_back(static_cast<char>('0' + v->pairs[i] % 10));
    }
    integer = 2 * v->exponent;
    if (work[0] == '0') {
      work.erase(0, 1);
      integer--;
    }
    // A value below 0.1: the zeros between the point and its digits.
    if (integer < 0) {
      work.insert(0, static_cast<size_t>(-integer), '0');
      integer = 0;
    }
  }
  size_t want = static_cast<size_t>(integer) + static_cast<size_t>(places);
  if (work.size() > want) {
    bool up = work[want] >= '5';
    work.resize(want);
    for (size_t i = want; up && i-- > 0;) {
      if (work[i] == '9') {
        work[i] = '0';
      } else {
        work[i]++;
        up = false;
      }
    }
    if (up) {
      work.insert(0, 1, '1');
      integer++;
    }
  } else {
    work.append(want - work.size(), '0');
  }
  *int_digits = integer;
  return 0;
}

// "%e" of p significant digits into text (64 bytes), as printf writes it in
// the "C" locale (which to_chars with a precision is defined to match).
void e_text(double value, int p, char* text) {
  std::to_chars_result r =
      std::to_chars(text, text + 63, value, std::chars_format::scientific, p - 1);
  *(r.ec == std::errc() ? r.ptr : text) = 0;
}

// Writes "%e" of p significant digits into text (64 bytes); true when it
// reads back to the same value.
bool reads_back(double value, int double_flag, int p, char* text) {
  e_text(value, p, text);
  const char* end = text + strlen(text);
  // Out of range (subnormal) texts are read as strtod reads them.
  if (double_flag) {
    double d = 0;
    if (std::from_chars(text, end, d).ec != std::errc()) d = strtod(text, nullptr);
    return d == value;
  }
  float f = 0;
  if (std::from_chars(text, end, f).ec != std::errc()) f = strtof(text, nullptr);
  return f == static_cast<float>(value);
}

// Whether the significand bits below the leading one are all zero.
bool power_of_two_significand(double value, int double_flag) {
  if (double_flag) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return (bits & ((uint64_t{1} << 52) - 1)) == 0;
  }
  float f = static_cast<float>(value);
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return (bits & ((uint32_t{1} << 23) - 1)) == 0;
}

// The fewest significant digits (1..17 for a double, 1..9 for a float)
// whose "%e" text reads back to the same value.  No text of fewer digits
// than the shortest round-trip form can read back, so the search starts
// there; it is almost always the answer.  etext gets the "%e" text of
// the digits chosen (64 bytes).
int shortest_digits(double value, int double_flag, char* etext) {
  int most = double_flag ? 17 : 9;
  char text[64];
  std::to_chars_result r =
      double_flag ? std::to_chars(text, text + 63, value, std::chars_format::scientific)
                  : std::to_chars(text, text + 63, static_cast<float>(value),
                                  std::chars_format::scientific);
  *(r.ec == std::errc() ? r.ptr : text) = 0;
  int p = 0;
  for (const char* c = text; *c != 0 && *c != 'e'; c++)
    if (*c >= '0' && *c <= '9') p++;
  if (p < 1) p = 1;
  if (p < most) {
    // The rounded text of that many digits is the shortest form itself in
    // all but rare cases; the shortest form reads back by its definition.
    // The two can differ only where the values round-tripping to this one
    // lie further on one side than on the other: at a significand that is
    // a power of two.  Elsewhere the shortest form is the rounded text.
    if (!power_of_two_significand(value, double_flag)) {
      memcpy(etext, text, strlen(text) + 1);
      return p;
    }
    e_text(value, p, etext);
    if (strcmp(etext, text) == 0) return p;
  }
  for (; p < most; p++)
    if (reads_back(value, double_flag, p, etext)) return p;
  e_text(value, most, etext);
  return most;
}

// "%e" with p significant digits, '.' as the point.
std::string exponent_text(double value, int p) {
  char text[64];
  snprintf(text, sizeof text, "%.*e", p - 1, value);
  return text;
}

// The digits of a "%e" text placed around the point: no exponent, at
// least one decimal place, '.' as the point.  out holds FIXED_TEXT bytes
// (the longest text of an exponent within +-125); returns the length.
enum { FIXED_TEXT = 192 };
size_t fixed_text(const char* etext, char* out) {
  const char* p = etext;
  bool negative = *p == '-';
  if (negative) p++;
  char digits[64];
  size_t nd = 0;
  for (; *p != 0 && *p != 'e'; p++)
    if (*p >= '0' && *p <= '9' && nd < sizeof digits) digits[nd++] = *p;
  int exponent = 0;
  if (*p == 'e') {
    // The exponent of a "%e" text: a sign and at least two digits.
    const char* x = p + 1;
    bool minus = *x == '-';
    if (*x == '-' || *x == '+') x++;
    for (; *x >= '0' && *x <= '9' && exponent < 100000; x++) exponent = exponent * 10 + (*x - '0');
    if (minus) exponent = -exponent;
  }
  while (nd > 1 && digits[nd - 1] == '0') nd--;
  size_t n = 0;
  auto put = [&](char c) {
    if (n < FIXED_TEXT) out[n++] = c;
  };
  if (negative) put('-');
  bool fraction = false;
  if (nd == 0 || (nd == 1 && digits[0] == '0')) {
    put('0');
    put('.');
  } else if (exponent >= 0) {
    size_t whole = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < whole; i++) put(i < nd ? digits[i] : '0');
    put('.');
    for (size_t i = whole; i < nd; i++, fraction = true) put(digits[i]);
  } else {
    put('0');
    put('.');
    for (int i = 0; i < -exponent - 1; i++) put('0');
    for (size_t i = 0; i < nd; i++) put(digits[i]);
    fraction = true;
  }
  if (!fraction) put('0');
  return n;
}

}  // namespace

extern "C" {

int dec_text(const decimal_value* v, int places, int* int_digits, int* negative, char* buffer,
             size_t size) {
  int rc;
  try {
    rc = digits_of(v, places, int_digits, negative, digit_work);
  } catch (const std::bad_alloc&) {
    return NUMBER_E_FIT;
  } catch (const std::length_error&) {
    return NUMBER_E_FIT;
  }
  if (rc != 0) return rc;
  if (buffer == nullptr || digit_work.size() >= size) return NUMBER_E_FIT;
  memcpy(buffer, digit_work.data(), digit_work.size());
  buffer[digit_work.size()] = 0;
  return 0;
}

int number_text_normalize(const char* text, char* out, int max) {
  if (out == nullptr || max <= 0) return NUMBER_E_FIT;
  out[0] = 0;
  if (text == nullptr) return 0;
  const tqtypes::NumberSettings& ns = tqtypes::numbers();
  const std::string& point = ns.num_point;
  const std::string& sep = ns.num_sep;
  const types_locale_ops* loc = types_locale();
  size_t len = strlen(text);
  size_t at = 0;
  int used = 0;
  while (at < len) {
    const char* p = text + at;
    size_t rest = len - at;
    if (!point.empty() && rest >= point.size() && memcmp(p, point.data(), point.size()) == 0) {
      if (used + 1 >= max) return NUMBER_E_FIT;
      out[used++] = '.';
      at += point.size();
      continue;
    }
    if (!sep.empty() && rest >= sep.size() && memcmp(p, sep.data(), sep.size()) == 0) {
      at += sep.size();
      continue;
    }
    int n = loc->char_length(p, rest);
    if (n <= 0 || static_cast<size_t>(n) > rest) n = 1;
    if (used + n >= max) return NUMBER_E_FIT;
    memcpy(out + used, p, static_cast<size_t>(n));
    used += n;
    at += static_cast<size_t>(n);
  }
  out[used] = 0;
  return 0;
}

int decimal_unload_text(const decimal_value* v, char* out, int width) {
  if (v->sign == DECIMAL_SIGN_NULL || v->count < 0 || v->count > DECIMAL_MAX_PAIRS) return -1;
  // The digits without the zeros in front and behind, and where the point
  // goes among them.
  char d[2 * DECIMAL_MAX_PAIRS];
  int n = 0;
  for (int i = 0; i < v->count; i++) {
    d[n++] = static_cast<char>('0' + v->pairs[i] / 10 % 10);
    d[n++] = static_cast<char>('0' + v->pairs[i] % 10);
  }
  int point = 2 * v->exponent;
  int start = 0;
  while (start < n && d[start] == '0') {
    start++;
    point--;
  }
  while (n > start && d[n - 1] == '0') n--;
  int digits = n - start;
  if (digits == 0) point = 0;
  int counts = decimal_digit_counts(v) & 0xFF;
  int places = counts < 1 ? 1 : counts;
  // Places that would round a digit away, or a text wider than the field,
  // take the general form.
  if (places > width || digits - point > places) return -1;
  const std::string& mark = tqtypes::numbers().num_point;
  int whole = point > 0 ? point : 1;
  int length = (v->sign == DECIMAL_SIGN_NEGATIVE && digits > 0 ? 1 : 0) + whole +
               static_cast<int>(mark.size()) + places;
  if (length > width) return -1;
  int k = 0;
  if (v->sign == DECIMAL_SIGN_NEGATIVE && digits > 0) out[k++] = '-';
  if (point > 0) {
    for (int i = 0; i < point; i++) out[k++] = i < digits ? d[start + i] : '0';
  } else {
    out[k++] = '0';
  }
  memcpy(out + k, mark.data(), mark.size());
  k += static_cast<int>(mark.size());
  int end = k + places;
  for (int i = point; i < 0; i++) out[k++] = '0';
  for (int i = point > 0 ? point : 0; i < digits; i++) out[k++] = d[start + i];
  while (k < end) out[k++] = '0';
  return k;
}

char* double_to_text(double value, char* buffer, int width, int double_flag) {
  if (buffer == nullptr || width < 2 || !isfinite(value)) {
    if (buffer != nullptr && width > 0) buffer[0] = 0;
    types_status_set(NUMBER_E_FIT);
    return nullptr;
  }
  char etext[64];
  int digits = shortest_digits(value, double_flag, etext);
  double magnitude = fabs(value);
  std::string text;
  if (magnitude < 1e-125 || magnitude > 1e125) {
    text = exponent_text(value, digits < 7 ? 7 : digits);
  } else {
    char fixed[FIXED_TEXT];
    size_t n = fixed_text(etext, fixed);
    if (static_cast<int>(n) > width - 1) {
      text = exponent_text(value, digits);
    } else {
      memcpy(buffer, fixed, n);
      buffer[n] = 0;
      number_locale_point(buffer, n);
      return buffer;
    }
  }
  if (static_cast<int>(text.size()) > width - 1) {
    buffer[0] = 0;
    types_status_set(NUMBER_E_FIT);
    return nullptr;
  }
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  number_locale_point(buffer, text.size());
  return buffer;
}

}  // extern "C"
