// Small text helpers shared by the benchmark's data generator and its
// straight-SQLite baseline: DATE day numbers (1 = 1900-01-01) to and from
// "mm/dd/yyyy", and the unload escapes (a backslash before the delimiter,
// a backslash and a newline).
#pragma once

#include <cstdint>
#include <string>

namespace tqbench {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

inline void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// Day number 1 is 1900-01-01.
inline int64_t epoch_1900() { return days_from_civil(1899, 12, 31); }

// "mm/dd/yyyy" of a day number into out (11 bytes at least); returns the length.
inline int date_text(int64_t day, char* out) {
  int64_t y;
  unsigned m, d;
  civil_from_days(day + epoch_1900(), y, m, d);
  out[0] = static_cast<char>('0' + m / 10);
  out[1] = static_cast<char>('0' + m % 10);
  out[2] = '/';
  out[3] = static_cast<char>('0' + d / 10);
  out[4] = static_cast<char>('0' + d % 10);
  out[5] = '/';
  unsigned yy = static_cast<unsigned>(y);
  out[6] = static_cast<char>('0' + yy / 1000 % 10);
  out[7] = static_cast<char>('0' + yy / 100 % 10);
  out[8] = static_cast<char>('0' + yy / 10 % 10);
  out[9] = static_cast<char>('0' + yy % 10);
  return 10;
}

// Day number of "mm/dd/yyyy"; false when the text is not of that form.
inline bool date_from_text(const char* s, size_t n, int64_t& day) {
  if (n != 10 || s[2] != '/' || s[5] != '/') return false;
  auto dig = [&](int i) { return static_cast<unsigned>(s[i] - '0'); };
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (dig(i) > 9) return false;
  unsigned m = dig(0) * 10 + dig(1), d = dig(3) * 10 + dig(4);
  int64_t y = dig(6) * 1000 + dig(7) * 100 + dig(8) * 10 + dig(9);
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  day = days_from_civil(y, m, d) - epoch_1900();
  return true;
}

// Appends a value with the unload escapes.
inline void append_escaped(std::string& out, const char* s, size_t n, char delim) {
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == delim || c == '\\' || c == '\n') out.push_back('\\');
    out.push_back(c);
  }
}

}  // namespace tqbench
