// Fixture locales of the formatting tests: the single-byte 8859-1 locale
// with its own NUMERIC and MONETARY sections, and a two-byte locale whose
// signs are several characters long and whose decimal points are a
// full-width (two-column) character.
#pragma once

#include <string>
#include <vector>

#include "tests/locale/lco_fixture.h"

namespace cxtest {

// Full-width decimal point of the two-byte fixture (wide value).
constexpr unsigned kWidePoint = 0xA1A5;

// A string token in a code set whose characters are all two bytes.
inline std::string str2(const std::string& ascii) {
  std::string b;
  for (char c : ascii) {
    b.push_back('\0');
    b.push_back(c);
  }
  return str_token(b);
}

inline std::string numlist(const std::vector<int>& g) {
  std::string s = std::to_string(g.size());
  for (int v : g) s += " " + std::to_string(v);
  return s;
}

struct MoneyRules {
  int int_frac = 2, frac = 2;
  int p_cs = 1, p_sep = 0, n_cs = 1, n_sep = 0, p_pos = 1, n_pos = 1;
};

inline std::string latin1_numeric(const std::vector<int>& grouping = {3},
                                  const std::string& pos = "+", const std::string& neg = "-") {
  return str_token(".") + "\n" + str_token(",") + "\n" + numlist(grouping) + "\n" + str_token(pos) +
         "\n" + str_token(neg) + "\n";
}

inline std::string latin1_monetary(const MoneyRules& r = {}, const std::string& sym = "$",
                                   const std::string& pos = "", const std::string& neg = "-") {
  char nums[128];
  std::snprintf(nums, sizeof nums, "%d %d %d %d %d %d %d %d\n", r.int_frac, r.frac, r.p_cs, r.p_sep,
                r.n_cs, r.n_sep, r.p_pos, r.n_pos);
  return str_token("USD ") + "\n" + str_token(sym) + "\n" + str_token(".") + "\n" + str_token(",") +
         "\n1 3\n" + str_token(pos) + "\n" + str_token(neg) + "\n" + nums;
}

inline LcoText latin1_fmt(const std::string& numeric, const std::string& monetary) {
  LcoText l = latin1_locale();
  l.numeric = numeric;
  l.monetary = monetary;
  return l;
}

inline std::string wide_point_token() { return str_token(std::string("\xA1\xA5", 2)); }

inline LcoText twobyte_fmt(const MoneyRules& r = {}) {
  LcoText l = twobyte_locale();
  l.numeric =
      wide_point_token() + "\n" + str2(",") + "\n1 3\n" + str2("<+>") + "\n" + str2("<->") + "\n";
  char nums[128];
  std::snprintf(nums, sizeof nums, "%d %d %d %d %d %d %d %d\n", r.int_frac, r.frac, r.p_cs, r.p_sep,
                r.n_cs, r.n_sep, r.p_pos, r.n_pos);
  l.monetary = str2("EUR ") + "\n" + str2("EU") + "\n" + wide_point_token() + "\n" + str2(",") +
               "\n1 3\n" + str2("<+>") + "\n" + str2("<->") + "\n" + nums;
  return l;
}

// ASCII text as a wide string (same values in both fixtures).
inline std::vector<unsigned> W(const std::string& s) {
  std::vector<unsigned> w(s.begin(), s.end());
  for (auto& c : w) c &= 0xFF;
  w.push_back(0);
  return w;
}

inline std::string narrow(const unsigned* w) {
  std::string s;
  for (; *w; w++) {
    if (*w == kWidePoint) s += "<P>";
    else if (*w < 128) s += static_cast<char>(*w);
    else s += "<?>";
  }
  return s;
}

}  // namespace cxtest

namespace cxtest {

// A TIME section with every text given; tok writes a string token in the
// fixture's code set (str_token for one-byte, str2 for two-byte).
struct TimeText {
  std::string calendar = "gregorian";
  std::vector<std::string> abday{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::vector<std::string> day{"Sunday",   "Monday", "Tuesday", "Wednesday",
                               "Thursday", "Friday", "Saturday"};
  std::vector<std::string> abmon{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> mon{"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
  std::string d_t_fmt = "%a %b %e %H:%M:%S %Y", d_fmt = "%m/%d/%Y", t_fmt = "%H:%M:%S";
  std::string am = "AM", pm = "PM", t_fmt_ampm = "%I:%M:%S %p";
  std::vector<std::string> eras;
  std::string era_d_fmt = "%EC%Ey", era_t_fmt = "%H:%M", era_d_t_fmt = "%EC%Ey %H:%M";
  std::vector<std::string> alt;

  template <typename Tok>
  std::string text(Tok tok) const {
    std::string t = calendar + "\n";
    for (const auto& s : abday) t += tok(s) + "\n";
    for (const auto& s : day) t += tok(s) + "\n";
    t += std::to_string(abmon.size()) + "\n";
    for (const auto& s : abmon) t += tok(s) + "\n";
    t += std::to_string(mon.size()) + "\n";
    for (const auto& s : mon) t += tok(s) + "\n";
    for (const auto* s : {&d_t_fmt, &d_fmt, &t_fmt, &am, &pm, &t_fmt_ampm}) t += tok(*s) + "\n";
    t += std::to_string(eras.size()) + "\n";
    for (const auto& s : eras) t += tok(s) + "\n";
    for (const auto* s : {&era_d_fmt, &era_t_fmt, &era_d_t_fmt}) t += tok(*s) + "\n";
    t += std::to_string(alt.size()) + "\n";
    for (const auto& s : alt) t += tok(s) + "\n";
    return t;
  }
  std::string one_byte() const {
    return text([](const std::string& s) { return str_token(s); });
  }
  std::string two_byte() const {
    return text([](const std::string& s) { return str2(s); });
  }
};

}  // namespace cxtest
