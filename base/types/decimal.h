// DECIMAL values: a base-100 floating number of up to 16 digit pairs, its
// packed stored and wire form, arithmetic, rounding, and conversions to and
// from integers, floating-point numbers and text.  MONEY values and the
// fields of DATETIME and INTERVAL values use the same record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/base_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DECIMAL_MAX_PAIRS = 16,
  DECIMAL_SIGN_POSITIVE = 1,
  DECIMAL_SIGN_NEGATIVE = 0,
  DECIMAL_SIGN_NULL = -1,
  DECIMAL_EXP_MIN = -64,
  DECIMAL_EXP_MAX = 63
};

// Value = 0.p1 p2 ... pn x 100^exponent.  Zero: no pairs, exponent -64,
// sign 1.  NULL: sign -1, no pairs, exponent 0.
typedef struct decimal_value {
  int16_t exponent;
  int16_t sign;
  int16_t count;
  uint8_t pairs[DECIMAL_MAX_PAIRS];
} decimal_value;

// Status codes of the value conversions: DEC_E_* in base/base_errors.h.

void decimal_set_null(decimal_value* v);
void decimal_set_zero(decimal_value* v);
int decimal_is_null(const decimal_value* v);

// Builds v from count pairs (any count; more than 16 are rounded).
int decimal_normalise(decimal_value* v, int sign, int exponent, const uint8_t* pairs, int count);

// Packed form of len bytes.  Loading checks every byte.
int decimal_load_packed(const uint8_t* bytes, int len, decimal_value* v);
int decimal_store_packed(const decimal_value* v, uint8_t* bytes, int len);
// Packed size of a column length word (precision << 8 | scale, or a
// DATETIME/INTERVAL qualifier).
int decimal_packed_size(int length_word);

int decimal_compare(const decimal_value* a, const decimal_value* b);
int decimal_is_zero(const decimal_value* v);

int decimal_round(decimal_value* v, int places);
int decimal_truncate(decimal_value* v, int places);

// significant digits << 8 | fraction digits; 0 for NULL or zero.
int decimal_digit_counts(const decimal_value* v);
int decimal_digit_counts_min(const decimal_value* v);
// Digits before the decimal point (0 for values below one).
int decimal_integer_digits(const decimal_value* v);

int decimal_from_short(int n, decimal_value* v);
int decimal_from_long(int32_t n, decimal_value* v);
int decimal_to_long(const decimal_value* v, int32_t* n);
int decimal_from_float(float f, decimal_value* v);
int decimal_from_double(double d, decimal_value* v);
int decimal_to_double(const decimal_value* v, double* d);

int decimal_from_text(const char* text, int length, decimal_value* v);
// Writes exactly width bytes (no terminator).  places -1: the value's own.
int decimal_to_fixed(const decimal_value* v, char* buffer, int width, int places);
int decimal_to_fixed_float(const decimal_value* v, char* buffer, int width, int places);

// Digit text in the thread's digit buffer (valid until the next call).
const char* decimal_digits(const decimal_value* v, int count, int* point, int* negative, int mode);
int digits_pack(const char* digits, uint8_t* pairs, int odd);
void digits_unpack(const uint8_t* pairs, int count, char* text);

int decimal_add(const decimal_value* a, const decimal_value* b, decimal_value* result);
int decimal_sub(const decimal_value* a, const decimal_value* b, decimal_value* result);
int decimal_mul(const decimal_value* a, const decimal_value* b, decimal_value* result);

int double_from_text(const char* text, double* d);

// Fits v to a column of precision << 8 | scale (scale 255: floating);
// 0, or -1 when the integer digits do not fit.
int decimal_fit_qualifier(decimal_value* v, int length_word);

#ifdef __cplusplus
}
#endif
