// Internal: a DECIMAL value spelled out as decimal digits, used by rounding,
// text output and the conversions that think in decimal places rather
// than in digit pairs.
#pragma once

#include <stdint.h>

#include "base/types/decimal.h"

namespace tqtypes {

// value = 0.d[0] d[1] ... d[n-1] x 10^point, d[0] != 0 unless n == 0.
struct DecDigits {
  int sign = 1;  // 1 positive, 0 negative
  int n = 0;
  int point = 0;
  uint8_t d[40] = {};
};

// v must not be NULL.
DecDigits to_digits(const decimal_value& v);
// Rounds half away from zero to keep digits (keep may be 0 or negative);
// the carry can add a digit in front (point then grows by one).
void round_digits(DecDigits& x, int keep);
// Builds a value from digits (at most 40); the status of the normalisation.
int from_digits(const DecDigits& x, decimal_value* v);
// Whether a value would pack as the two zero bytes of NULL (negative, the
// largest exponent, first pair 99 and more digits after it).
bool packs_as_null(bool negative, int exponent, const uint8_t* pairs, int count);

}  // namespace tqtypes
