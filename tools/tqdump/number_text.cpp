// The digit text of a DECIMAL for the picture engine, the plain form of a
// number text in the client locale, and the unload text of FLOAT and
// SMALLFLOAT values.
#include <math.h>
#include <stdio.h>
#include <string.h>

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

char* double_to_text(double value, char* buffer, int width, int double_flag) {
  if (buffer == nullptr || width < 2) {
    types_status_set(NUMBER_E_FIT);
    return nullptr;
  }
  double magnitude = fabs(value);
  if (magnitude < 1e-125 || magnitude > 1e125) {
    int n = snprintf(buffer, static_cast<size_t>(width), "%e", value);
    if (n < 0 || n >= width) {
      buffer[0] = 0;
      types_status_set(NUMBER_E_FIT);
      return nullptr;
    }
    number_locale_point(buffer, static_cast<size_t>(width) - 1);
    return buffer;
  }
  decimal_value dec;
  int rc = double_flag ? decimal_from_double(value, &dec)
                       : decimal_from_float(static_cast<float>(value), &dec);
  if (rc == 0) rc = decimal_to_fixed(&dec, buffer, width - 1, -1);
  if (rc != 0) {
    buffer[0] = 0;
    types_status_set(rc);
    return nullptr;
  }
  buffer[width - 1] = 0;
  for (int i = width - 2; i >= 0 && buffer[i] == ' '; i--) buffer[i] = 0;
  return buffer;
}

}  // extern "C"
