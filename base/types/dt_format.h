// DATETIME format strings: which format applies (the caller's picture,
// DBTIME, CX_DATETIME, the locale's date-and-time format or the default),
// conversion of DBTIME pictures into the time formatter's directives, the
// qualifier a format needs, and formatting a value with it.
#pragma once

#include <stddef.h>

#include "base/types/datetime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct datetime_format_request {
  const char* format;  // a picture to use, or null to resolve from settings
  char* resolved;      // owned by the request; freed after formatting
} datetime_format_request;

// Formats the value into at most length + 1 bytes of buffer.
int datetime_format(const datetime_value* value, char* buffer, size_t length,
                    datetime_format_request* request);
int datetime_format_resolve(datetime_format_request* request);
void datetime_format_release(datetime_format_request* request);
// The qualifier a format needs (0 when it names no field), or FMT_E_WIDTH.
int datetime_format_qualifier(const char* format);
// Converts a picture into a newly allocated format (free with free()).
int datetime_picture_convert(const char* picture, char** format);

#ifdef __cplusplus
}
#endif
