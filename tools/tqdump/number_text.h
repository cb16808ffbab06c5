// Number texts of the export: the numeric picture engine, the digits of a
// DECIMAL rounded to a number of places, the plain form of a locale number
// text, and the text of a FLOAT or SMALLFLOAT value in an unload file.
#pragma once

#include <stddef.h>

#include "base/types/typed_value.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PICTURE_MAX = 80, PICTURE_E_LONG = -1217, NUMBER_E_FIT = -1273, NUMBER_E_NOMEM = -406 };

// Formats v under picture into out (out_size bytes with the terminator):
// 0, -1217 (picture over 80 bytes), -1273 (out too small) or the code of a
// failed conversion.  A value the picture cannot hold gives stars.
int picture_format(const typed_value* v, const char* picture, char* out, size_t out_size);

// The client locale set up (its failure code returned), then d as a FLOAT
// under the picture.
int format_double_picture(double d, const char* picture, char* out, size_t out_size);

// Copies text into out (max bytes with the terminator) character by
// character with the locale's decimal point replaced by '.' and its
// thousands separator dropped: 0, or -1273 when text remains.
int number_text_normalize(const char* text, char* out, int max);

// The digits of v rounded half up to places decimals, into buffer (size
// bytes with the terminator); *int_digits gets the count of digits before
// the point, *negative the sign.  A NULL value gives places blanks.  0,
// -406 or -1273 (the text does not fit).
int dec_text(const decimal_value* v, int places, int* int_digits, int* negative, char* buffer,
             size_t size);

// The unload text of a DECIMAL that is not NULL as decimal_to_fixed writes
// it with every place the value holds (at least one), in at most width
// bytes, without the blanks behind it: its length, or -1 when the value
// needs the general form (digits rounded away, a wider text).
int decimal_unload_text(const decimal_value* v, char* out, int width);

// The unload text of a FLOAT (double_flag 1) or SMALLFLOAT (0) value in at
// most width - 1 characters: the fewest digits that read back to the same
// value, in fixed-point form (at least one decimal place), or in "%e" form
// for magnitudes below 1e-125 or above 1e125 and when the fixed form does
// not fit; the locale's decimal point.  The buffer, or null for a value
// that is not a number or does not fit (the conversion status is set).
char* double_to_text(double value, char* buffer, int width, int double_flag);

#ifdef __cplusplus
}
#endif
