// DECIMAL values as the lexer produces them for numeric constants.
//
// A seam until the data types layer provides decimal_value and
// decimal_from_text: the same record, field by field (base-100 digit
// pairs), and a parser of plain decimal text ('.' as the decimal point, an
// optional exponent) with the same signature.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ld_decimal {
  int16_t exponent;  // power of 100, -64..63
  int16_t sign;      // 1 positive or zero, 0 negative, -1 NULL
  int16_t count;   // digit pairs in use, 0..16
  uint8_t pairs[16];  // 0..99 each, most significant first
} ld_decimal;

// Parses `len` bytes of text (or up to its NUL when len < 0) into *value:
// 0, or -1213 when the text is not a number (value then zero).  Blank text
// gives NULL and 0.
int ld_decimal_from_text(const char* text, int len, ld_decimal* value);

#ifdef __cplusplus
}
#endif
