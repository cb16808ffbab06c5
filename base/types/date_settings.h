// Internal: the process-wide date format settings and the name lists used
// to read month and era names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tqtypes {

struct NameList {
  // Lower-cased names with their 1-based values.
  std::vector<std::pair<std::string, int>> names;
  // Longest name that text starts with (case-insensitive); its value and
  // length, or value 0.
  int match(const char* text, size_t* length) const;
  void add(const char* name, int value);
};

struct DateSettings {
  bool built = false;
  unsigned generation = 0;  // a new number each time the settings are built
  bool has_format = false;
  std::string format;
  bool order_known = false;
  int order[3] = {0, 0, 0};
  int era_kind = 0;
  bool gregorian = true;
  NameList month_abbr, month_full, era_abbr, era_full;
};

// The settings, built on first use.
const DateSettings& date_settings();
// Marks the settings to be built again on their next use.
void date_settings_forget();

// The status of the last build of the settings (0, or DATE_E_FORMAT for a bad
// DBDATE).
int date_settings_status();

// Century rule letter of this thread (0 when none applies).
int century_rule();

// Maps a locale library time error to a status.
int date_status_from_locale(int err);

}  // namespace tqtypes
