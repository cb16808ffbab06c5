// Test support: typed values built in one line, and hex text of bytes.
#pragma once

#include <cstring>
#include <string>

#include "base/types/typed_value.h"

namespace tqtest {

// The value borrows the text instead of copying it, so `s` must outlive every use of the result;
// its length must fit in 16 bits.
inline typed_value text_value(const char* s, int type = SQL_CHAR) {
  typed_value v;
  value_init(&v, type);
  v.indicator = 0;
  v.v.text.ptr = s;
  v.v.text.len = static_cast<uint16_t>(std::strlen(s));
  return v;
}

inline typed_value int_value(int32_t n, int type = SQL_INTEGER) {
  typed_value v;
  value_init(&v, type);
  v.indicator = 0;
  v.v.integer = n;
  return v;
}

inline typed_value double_value(double d) {
  typed_value v;
  value_init(&v, SQL_FLOAT);
  v.indicator = 0;
  v.v.dbl = d;
  return v;
}

inline typed_value float_value(float f) {
  typed_value v;
  value_init(&v, SQL_SMALLFLOAT);
  v.indicator = 0;
  v.v.flt = f;
  return v;
}

// A DECIMAL from a plain "-123.45" text, whatever the number settings.
inline decimal_value c_decimal(const char* s) {
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  std::string digits;
  int point = -1;
  for (; *s; s++) {
    if (*s == '.') point = static_cast<int>(digits.size());
    else digits += *s;
  }
  if (point < 0) point = static_cast<int>(digits.size());
  // Each stored pair is a base-100 digit, so the point must fall between pairs. "-123.45" gives
  // digits 12345 with point 3; the leading zero makes them 012345 with point 4, hence pairs 1, 23,
  // 45 and exponent 2.
  if (point & 1) {
    digits.insert(0, 1, '0');
    point++;
  }
  // An odd digit left at the end is a tens digit: ".5" becomes the pair 50, not 5.
  if (digits.size() & 1) digits += '0';
  uint8_t pairs[40] = {};
  int n = 0;
  // Pairs beyond the fortieth are dropped, which keeps the writes inside `pairs`.
  for (size_t i = 0; i + 1 < digits.size() && n < 40; i += 2) {
    pairs[n++] = static_cast<uint8_t>((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  }
  decimal_value v;
  decimal_normalise(&v, negative ? DECIMAL_SIGN_NEGATIVE : DECIMAL_SIGN_POSITIVE, point / 2, pairs,
                    n);
  return v;
}

inline typed_value decimal_text_value(const char* s, int type = SQL_DECIMAL, int length = 0) {
  typed_value v;
  value_init(&v, type);
  v.indicator = 0;
  v.length = static_cast<uint16_t>(length);
  v.v.dec = c_decimal(s);
  return v;
}

// Leaves the indicator as value_init set it, where the other builders overwrite it with 0.
inline typed_value null_value(int type) {
  typed_value v;
  value_init(&v, type);
  return v;
}

inline std::string hex(const uint8_t* p, size_t n) {
  static const char* x = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // The space goes before every byte but the first, so 0A FF has no trailing blank and zero
    // bytes give an empty string.
    if (i) s += ' ';
    s += x[p[i] >> 4];
    s += x[p[i] & 15];
  }
  return s;
}

}  // namespace tqtest
