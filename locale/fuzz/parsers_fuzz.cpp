// Fuzz target: the number and money parsers and the string-to-number
// conversions over outside text.  The fuzzed bytes are the input text
// (one wide character each); the formats are a fixed set whose argument
// lists the harness supplies correctly.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "locale/cx_locale.h"
#include "locale/cx_money.h"
#include "locale/cx_number.h"
#include "fuzz/support/fuzz_support.h"

namespace {

cx_locale* fuzz_locale() {
  static cx_locale* loc = nullptr;
  if (!loc) tq_fuzz_require(cx_create_null_locale_4(&loc) == 0 && loc != nullptr, "no null locale");
  return loc;
}

std::vector<cx_wchar> wide(const char* s) {
  std::vector<cx_wchar> w;
  for (; *s; s++) w.push_back(static_cast<unsigned char>(*s));
  w.push_back(0);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cx_locale* loc = fuzz_locale();
  std::vector<cx_wchar> in(data, data + size);
  in.push_back(0);
  std::vector<char> s1(in.size() * 4 + 16), s2(in.size() * 4 + 16);
  std::vector<cx_wchar> w1(in.size() + 16);
  int i1 = 0, i2 = 0;
  short h = 0;
  double d1 = 0, d2 = 0;
  cx_wcspnum(loc, in.data(), wide("%d %hd %f %s %ls").data(), &i1, &h, &d1, s1.data(), w1.data());
  cx_wcspnum(loc, in.data(), wide("%5s%3d%-2c%*x %o%b%q %'f%e").data(), s1.data(), &i1, s2.data(),
             &i2, &i1, &i2, &d1, &d2);
  cx_wcspnum(loc, in.data(), wide("%lc%2c%u %.3d").data(), &i1, s1.data(), &i2, &i1);
  cx_wcspmon(loc, in.data(), wide("%n %i").data(), &d1, &d2);
  cx_wcspmon(loc, in.data(), wide("%'(12#5.1n x %!^i").data(), &d1, &d2);
  cx_wchar* end = nullptr;
  cx_wcstod(loc, in.data(), &end, 1);
  cx_wcstod_num_mon(loc, in.data(), &end, 0, 1);
  cx_wcstol(loc, in.data(), &end, 10, 1);
  cx_wcstoul(loc, in.data(), &end, 16, 0);
  return 0;
}
