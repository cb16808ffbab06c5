// Fuzz target: the time parser and formatter over outside text, in a
// locale with eras and alternative digits.  The input is "format\ntext":
// time formats take no arguments, so the format itself is fuzzed too; the
// parsed record is then formatted and measured with the same format.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "locale/cx_locale.h"
#include "locale/cx_money.h"
#include "locale/cx_number.h"
#include "locale/cx_time.h"
#include "tests/locale/fmt_locales.h"
#include "fuzz/support/fuzz_support.h"

namespace {

cx_locale* fuzz_locale() {
  static cx_locale* loc = nullptr;
  if (loc) return loc;
  cxtest::TimeText tt;
  tt.eras = {"+:1:1989/01/08:+*:Heisei:H:%EC%Ey", "+:1:1926/12/25:1989/01/07:Showa:S:%Eg%Ey"};
  tt.alt = {"zero", "one", "two", "three"};
  cxtest::LcoText l = cxtest::latin1_locale();
  l.time = tt.one_byte();
  l.numeric = cxtest::latin1_numeric({3, 2, 0}, "+", "(-)");
  static std::string text;
  text = l.text();
  tq_fuzz_require(cx_create_null_locale_4(&loc) == 0 && loc != nullptr, "no null locale");
  FILE* f = fmemopen(text.data(), text.size(), "r");
  tq_fuzz_require(f != nullptr, "no memory stream for the locale text");
  int read_failed = cx_lc_read_all(f, loc);
  if (read_failed != 0) fclose(f);
  tq_fuzz_require(read_failed == 0, "the time locale did not load");
  cx_lc_finish(loc);
  return loc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cx_locale* loc = fuzz_locale();
  std::vector<cx_wchar> fmt, in;
  size_t i = 0;
  for (; i < size && data[i] != '\n'; i++) fmt.push_back(data[i]);
  for (i++; i < size; i++) in.push_back(data[i]);
  fmt.push_back(0);
  in.push_back(0);
  cx_tm tm = {0, 1, 2, 3, 4, 5, 100, 6, 7, 0, 0, 0};
  for (int rule : {'C', 'F', 'P', 'R'}) cx_wcsptime(loc, in.data(), fmt.data(), &tm, rule);
  cx_wchar out[256];
  cx_wcsftime(loc, out, 256, fmt.data(), &tm);
  cx_wcsftime(loc, out, 8, fmt.data(), &tm);
  cx_wcsfmtexpand(loc, 1, fmt.data());
  // The text under the locale's own formats, and as numbers and money.
  for (const cx_wchar* f : {loc->time.w_d_t_fmt, loc->time.w_d_fmt, loc->time.w_t_fmt})
    if (f) cx_wcsptime(loc, in.data(), f, &tm, 'C');
  int a = 0;
  double d = 0;
  const cx_wchar pct_d[] = {'%', '\'', 'd', 0};
  const cx_wchar pct_n[] = {'%', '\'', 'n', 0};
  cx_wcspnum(loc, in.data(), pct_d, &a);
  cx_wcspmon(loc, in.data(), pct_n, &d);
  return 0;
}
