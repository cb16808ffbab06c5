// DATE and DECIMAL text under the client locale: date_to_text,
// date_from_text and decimal_from_text against a plain integer formatter
// and parser doing the same job (the calendar arithmetic of a day number,
// then the three numbers written or read with std::to_chars and
// std::from_chars).
#include <charconv>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/types/date.h"
#include "base/types/decimal.h"
#include "bench/micro/micro_support.h"

namespace {

// Days since 1899-12-31 (day 1 is 1900-01-01) to year, month, day.
void civil(int days, int* y, int* m, int* d) {
  // Shifts day 0 from 1899-12-31 to 0000-03-01. With years starting in March, the leap day is the
  // last day of its year and needs no special case.
  int z = days + 693900;
  // 400 Gregorian years have 146097 days. C++ division truncates toward zero, so a negative z is
  // lowered first to round down.
  int era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, which gives a year of the era from 0 to 399.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int year = static_cast<int>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and every five of them span 153 days. Day 45000 gives doe 8415,
  // yoe 23, doy 15 and mp 0, which is 16 March 2023.
  unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = year + (*m <= 2 ? 1 : 0);
}

int days_of(int y, int m, int d) {
  // January and February belong to the year that began the March before. For 1900-01-01 this gives
  // y 1899, yoe 299 and doy 306, and the result is 1.
  y -= m <= 2;
  int era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy =
      (153 * static_cast<unsigned>(m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(d) - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int>(doe) - 693900;
}

// Writes a month or day with two digits and returns the position after it, so that calls can be
// chained; v must not be negative.
char* two(char* p, int v) {
  if (v < 10) *p++ = '0';
  return std::to_chars(p, p + 4, v).ptr;
}

size_t plain_format(int days, char* out) {
  int y, m, d;
  civil(days, &y, &m, &d);
  char* p = two(out, m);
  *p++ = '/';
  p = two(p, d);
  *p++ = '/';
  // The year is not padded; the sample days lie between 1949 and 2052, so it has four digits.
  p = std::to_chars(p, p + 6, y).ptr;
  *p = '\0';
  return static_cast<size_t>(p - out);
}

int plain_parse(const char* s) {
  int m = 0, d = 0, y = 0;
  const char* e = s + strlen(s);
  auto r = std::from_chars(s, e, m);
  // r.ptr stops at the slash and the + 1 steps over it. Nothing checks the form, so the text must
  // look like the output of plain_format.
  r = std::from_chars(r.ptr + 1, e, d);
  r = std::from_chars(r.ptr + 1, e, y);
  return days_of(y, m, d);
}

std::vector<int> sample_days() {
  std::vector<int> days;
  // 1024 entries, a power of two, so the loops can wrap their index with & 1023 instead of a
  // division. The days run from 18000 to 55851.
  for (int i = 0; i < 1024; i++) days.push_back(18000 + i * 37);
  return days;
}

bool setup(benchmark::State& state, const char* dbdate) {
  // The date variables are set or cleared before the settings are read, so the format does not
  // depend on the environment the program was started in.
  if (dbdate != nullptr) setenv("DBDATE", dbdate, 1);
  else unsetenv("DBDATE");
  unsetenv("CX_DATE");
  if (!tqbench::use_locales("en_US.819")) {
    state.SkipWithError("the client locale does not load");
    return false;
  }
  // Runs last, once both the environment and the locale are in place.
  date_settings_init();
  return true;
}

void date_to_text_bench(benchmark::State& state, const char* dbdate) {
  if (!setup(state, dbdate)) return;
  std::vector<int> days = sample_days();
  // The baseline writes month/day/year; check the library agrees where the
  // format is that one.
  char a[32], b[32];
  // With another DBDATE the texts differ by design, so that case is timed against the
  // month/day/year baseline without a comparison.
  if (dbdate == nullptr) {
    for (int d : days) {
      date_to_text(d, a, sizeof a);
      plain_format(d, b);
      if (strcmp(a, b) != 0) {
        state.SkipWithError("date_to_text and the baseline disagree");
        return;
      }
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    date_to_text(days[i++ & 1023], a, sizeof a);
    benchmark::DoNotOptimize(a);
  }
  // Separate counters, so both sides walk the same days in the same order.
  size_t k = 0, j = 0;
  tqbench::report(state, tqbench::time_pair(
                             [&] {
                               date_to_text(days[k++ & 1023], a, sizeof a);
                               benchmark::DoNotOptimize(a);
                             },
                             [&] {
                               plain_format(days[j++ & 1023], b);
                               benchmark::DoNotOptimize(b);
                             },
                             100000));
}
BENCHMARK_CAPTURE(date_to_text_bench, default_format, nullptr);
BENCHMARK_CAPTURE(date_to_text_bench, dbdate_Y4MD, "Y4MD-");

void date_from_text_bench(benchmark::State& state, const char* dbdate) {
  if (!setup(state, dbdate)) return;
  std::vector<int> days = sample_days();
  // texts holds the library's format and plain the baseline's, so each parser reads the form it
  // understands.
  std::vector<std::string> texts, plain;
  for (int d : days) {
    char a[32], b[32];
    date_to_text(d, a, sizeof a);
    plain_format(d, b);
    texts.push_back(a);
    plain.push_back(b);
    date_value back = 0;
    // Every sample must come back to its own day number through both parsers; the timed loops
    // below ignore return codes.
    if (date_from_text(a, &back) != 0 || back != d || plain_parse(b) != d) {
      state.SkipWithError("a date does not read back");
      return;
    }
  }
  size_t i = 0;
  date_value v = 0;
  for (auto _ : state) {
    date_from_text(texts[i++ & 1023].c_str(), &v);
    benchmark::DoNotOptimize(v);
  }
  size_t k = 0, j = 0;
  tqbench::report(
      state,
      tqbench::time_pair(
          [&] {
            date_from_text(texts[k++ & 1023].c_str(), &v);
            benchmark::DoNotOptimize(v);
          },
          [&] { benchmark::DoNotOptimize(plain_parse(plain[j++ & 1023].c_str())); }, 100000));
}
BENCHMARK_CAPTURE(date_from_text_bench, default_format, nullptr);
BENCHMARK_CAPTURE(date_from_text_bench, dbdate_Y4MD, "Y4MD-");

// Day numbers to month, day and year (the calendar step of every DATE
// written as text); the baseline is the closed-form civil().
void BM_date_to_mdy(benchmark::State& state) {
  std::vector<int> days;
  // Covers a far wider span than sample_days, from day -693000 in the year 2 to day 2147871 in the
  // year 7780, in steps that vary month and day.
  for (int i = 0; i < 1024; i++) days.push_back(-693000 + i * 2777);
  for (int d : days) {
    date_mdy mdy;
    int y, m, dd;
    civil(d, &y, &m, &dd);
    // All samples are compared before timing, so the two sides are known to compute the same
    // dates.
    if (date_to_mdy(d, &mdy) != 0 || mdy.year != y || mdy.month != m || mdy.day != dd) {
      state.SkipWithError("date_to_mdy and the baseline disagree");
      return;
    }
  }
  size_t i = 0;
  date_mdy mdy;
  for (auto _ : state) {
    date_to_mdy(days[i++ & 1023], &mdy);
    benchmark::DoNotOptimize(mdy);
  }
  size_t k = 0, j = 0;
  tqbench::report(state, tqbench::time_pair(
                             [&] {
                               date_to_mdy(days[k++ & 1023], &mdy);
                               benchmark::DoNotOptimize(mdy);
                             },
                             [&] {
                               int y, m, d;
                               civil(days[j++ & 1023], &y, &m, &d);
                               // Each output is consumed by itself; otherwise the compiler could
                               // drop the arithmetic behind an unused one.
                               benchmark::DoNotOptimize(y);
                               benchmark::DoNotOptimize(m);
                               benchmark::DoNotOptimize(d);
                             },
                             100000));
}
BENCHMARK(BM_date_to_mdy);

// A DECIMAL(10,2) text; the baseline reads its two integer parts.
void BM_decimal_from_text(benchmark::State& state) {
  if (!setup(state, nullptr)) return;
  std::vector<std::string> texts;
  // The fraction runs from 10 to 99, so it always has two digits without padding: i = 1 gives
  // 7919.11.
  for (int i = 0; i < 1024; i++)
    texts.push_back(std::to_string(i * 7919 % 10000000) + "." + std::to_string(10 + i % 90));
  size_t i = 0;
  decimal_value v;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 1023];
    decimal_from_text(t.c_str(), static_cast<int>(t.size()), &v);
    benchmark::DoNotOptimize(v);
  }
  size_t k = 0, j = 0;
  tqbench::report(state, tqbench::time_pair(
                             [&] {
                               const std::string& t = texts[k++ & 1023];
                               decimal_from_text(t.c_str(), static_cast<int>(t.size()), &v);
                               benchmark::DoNotOptimize(v);
                             },
                             [&] {
                               const std::string& t = texts[j++ & 1023];
                               long a = 0, b = 0;
                               // Parsing stops at the point and the next call starts one past it,
                               // so 7919.11 yields 7919 and 11. The two are never joined into one
                               // value, which makes this a lower bound rather than an equal job.
                               auto r = std::from_chars(t.data(), t.data() + t.size(), a);
                               std::from_chars(r.ptr + 1, t.data() + t.size(), b);
                               benchmark::DoNotOptimize(a);
                               benchmark::DoNotOptimize(b);
                             },
                             100000));
}
BENCHMARK(BM_decimal_from_text);

}  // namespace
