// DECIMAL values of the lexer's numeric constants: the data types layer's
// decimal_value, read from the command file's number syntax.
#pragma once

#include "base/types/decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef decimal_value ld_decimal;

// Converts a number as the lexer scanned it (digits, '.' as the decimal
// point whatever the locale, an optional exponent) with decimal_from_text:
// 0, or its failure status.  The '.' is handed on as the locale's decimal
// point, so that a locale whose point is ',' (and whose thousands separator
// may be '.') reads 1.5 as one and a half.
int ld_decimal_from_text(const char* text, int len, ld_decimal* value);

#ifdef __cplusplus
}
#endif
