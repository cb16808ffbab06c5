// The table of calendars a TIME section may name: the section's line, its
// wide copy, the calendar kind and the default century of two-digit years.
#pragma once

#include "locale/cx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CX_CAL_GREGORIAN = 1, CX_CAL_HEBREW = 2, CX_CAL_ISLAMIC = 3, CX_CAL_ARABIC = 4 };

typedef struct cx_calendar_entry {
  const char* line;       // "gregorian\n" ...
  const cx_wchar* wline;  // the same, one value per byte
  int kind;
  int default_century;
} cx_calendar_entry;

extern const cx_calendar_entry cx_calendar_table[4];

// The entry whose line equals text (with its newline), or NULL.
const cx_calendar_entry* cx_calendar_by_line(const char* text);
// The entry of a calendar kind 1..4, or NULL.
const cx_calendar_entry* cx_calendar_by_kind(int kind);

#ifdef __cplusplus
}
#endif
