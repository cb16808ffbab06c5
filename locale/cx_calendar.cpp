// The built-in calendar table (see cx_calendar.h).
#include "locale/cx_calendar.h"

#include <string.h>

namespace {
// Finds a calendar entry by its section line or by its kind, in both cases by scanning one
// constant table from the top and returning a pointer into it, so callers have nothing to free.
const cx_wchar kGregorian[] = {'g', 'r', 'e', 'g', 'o', 'r', 'i', 'a', 'n', '\n', 0};
const cx_wchar kHebrew[] = {'h', 'e', 'b', 'r', 'e', 'w', '\n', 0};
const cx_wchar kIslamic[] = {'i', 's', 'l', 'a', 'm', 'i', 'c', '\n', 0};
const cx_wchar kArabic[] = {'a', 'r', 'a', 'b', 'i', 'c', '\n', 0};
}  // namespace

extern "C" {

const cx_calendar_entry cx_calendar_table[4] = {
    {"gregorian\n", kGregorian, CX_CAL_GREGORIAN, 0},
    {"hebrew\n", kHebrew, CX_CAL_HEBREW, 57},
    {"islamic\n", kIslamic, CX_CAL_ISLAMIC, 14},
    {"arabic\n", kArabic, CX_CAL_ARABIC, 0},
};

// The comparison includes the newline: "hebrew\n" finds the second row, "hebrew" finds nothing,
// and a null text gives null.
const cx_calendar_entry* cx_calendar_by_line(const char* text) {
  if (!text) return nullptr;
  for (const auto& e : cx_calendar_table)
    if (strcmp(e.line, text) == 0) return &e;
  return nullptr;
}

const cx_calendar_entry* cx_calendar_by_kind(int kind) {
  for (const auto& e : cx_calendar_table)
    if (e.kind == kind) return &e;
  return nullptr;
}

}  // extern "C"
