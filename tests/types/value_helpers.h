// Test support: typed values built in one line, and hex text of bytes.
#pragma once

#include <cstring>
#include <string>

#include "base/types/typed_value.h"

namespace tqtest {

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

inline typed_value decimal_text_value(const char* s, int type = SQL_DECIMAL, int length = 0) {
  typed_value v;
  value_init(&v, type);
  v.indicator = 0;
  v.length = static_cast<uint16_t>(length);
  decimal_from_text(s, -1, &v.v.dec);
  return v;
}

inline typed_value null_value(int type) {
  typed_value v;
  value_init(&v, type);
  return v;
}

inline std::string hex(const uint8_t* p, size_t n) {
  static const char* x = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i) s += ' ';
    s += x[p[i] >> 4];
    s += x[p[i] & 15];
  }
  return s;
}

}  // namespace tqtest
