// Test support: exact decimal arithmetic on digit strings, the reference
// against which the DECIMAL routines are checked, and the rounding rule of
// a 16-pair DECIMAL (pairs aligned on the decimal point, rounded half up at
// the 17th pair).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/types/decimal.h"

namespace tqtest {

// value = (negative ? -1 : 1) * 0.d1 d2 ... dn * 10^point; digits without
// leading or trailing zeros; zero has no digits.
struct Exact {
  bool negative = false;
  std::string digits;
  int point = 0;

  static Exact make(bool neg, std::string d, int point) {
    Exact e;
    size_t lead = 0;
    while (lead < d.size() && d[lead] == '0') lead++;
    d.erase(0, lead);
    point -= static_cast<int>(lead);
    while (!d.empty() && d.back() == '0') d.pop_back();
    e.digits = d;
    e.point = d.empty() ? 0 : point;
    e.negative = d.empty() ? false : neg;
    return e;
  }

  bool zero() const { return digits.empty(); }

  // Plain text such as "-123.456" or "0.00012".
  std::string text() const {
    if (zero()) return "0";
    std::string s = negative ? "-" : "";
    if (point <= 0) {
      s += "0.";
      s += std::string(static_cast<size_t>(-point), '0');
      s += digits;
    } else if (point >= static_cast<int>(digits.size())) {
      s += digits;
      s += std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
      s += digits.substr(0, static_cast<size_t>(point));
      s += ".";
      s += digits.substr(static_cast<size_t>(point));
    }
    return s;
  }

  bool operator==(const Exact& o) const {
    return negative == o.negative && digits == o.digits && point == o.point;
  }
};

inline Exact from_decimal(const decimal_value& v) {
  std::string d;
  for (int i = 0; i < v.count; i++) {
    d += static_cast<char>('0' + v.pairs[i] / 10);
    d += static_cast<char>('0' + v.pairs[i] % 10);
  }
  return Exact::make(v.sign == DECIMAL_SIGN_NEGATIVE, d, 2 * v.exponent);
}

// Digits at powers of ten [lo, hi) as a vector, least significant first.
inline std::vector<int> place(const Exact& e, int lo, int hi) {
  std::vector<int> r(static_cast<size_t>(hi - lo), 0);
  for (size_t i = 0; i < e.digits.size(); i++) {
    int p = e.point - 1 - static_cast<int>(i);
    if (p >= lo && p < hi) r[static_cast<size_t>(p - lo)] = e.digits[i] - '0';
  }
  return r;
}

inline int cmp_mag(const Exact& a, const Exact& b) {
  if (a.zero() || b.zero()) return a.zero() == b.zero() ? 0 : (a.zero() ? -1 : 1);
  if (a.point != b.point) return a.point > b.point ? 1 : -1;
  if (a.digits != b.digits) return a.digits > b.digits ? 1 : -1;
  return 0;
}

inline Exact add(const Exact& a, const Exact& b) {
  if (a.zero()) return b;
  if (b.zero()) return a;
  int lo = std::min(a.point - static_cast<int>(a.digits.size()),
                    b.point - static_cast<int>(b.digits.size()));
  int hi = std::max(a.point, b.point) + 1;
  bool swap = cmp_mag(a, b) < 0;
  const Exact& big = swap ? b : a;
  const Exact& small = swap ? a : b;
  std::vector<int> x = place(big, lo, hi), y = place(small, lo, hi);
  bool sub = big.negative != small.negative;
  int carry = 0;
  for (size_t i = 0; i < x.size(); i++) {
    int v = x[i] + (sub ? -y[i] : y[i]) + carry;
    carry = 0;
    if (v >= 10) {
      v -= 10;
      carry = 1;
    }
    if (v < 0) {
      v += 10;
      carry = -1;
    }
    x[i] = v;
  }
  std::string d;
  for (size_t i = x.size(); i-- > 0;) d += static_cast<char>('0' + x[i]);
  return Exact::make(big.negative, d, hi);
}

inline Exact mul(const Exact& a, const Exact& b) {
  if (a.zero() || b.zero()) return Exact();
  std::vector<int> r(a.digits.size() + b.digits.size(), 0);
  for (size_t i = 0; i < a.digits.size(); i++) {
    for (size_t j = 0; j < b.digits.size(); j++) {
      r[i + j + 1] += (a.digits[i] - '0') * (b.digits[j] - '0');
    }
  }
  for (size_t k = r.size() - 1; k > 0; k--) {
    r[k - 1] += r[k] / 10;
    r[k] %= 10;
  }
  std::string d;
  for (int v : r) d += static_cast<char>('0' + v);
  return Exact::make(a.negative != b.negative, d, a.point + b.point);
}

// The value a 16-pair DECIMAL holds for e.
inline Exact round_to_decimal(const Exact& e) {
  if (e.zero()) return e;
  std::string d = e.digits;
  int point = e.point;
  if (point & 1) {  // align on pairs
    d.insert(0, 1, '0');
    point++;
  }
  if (d.size() > 32) {
    bool up = d.size() > 32 && (d[32] - '0') * 10 + (d.size() > 33 ? d[33] - '0' : 0) >= 50;
    d.resize(32);
    if (up) {
      int i = 31;
      while (i >= 0 && d[static_cast<size_t>(i)] == '9') d[static_cast<size_t>(i--)] = '0';
      if (i < 0) {
        d.insert(0, "01");
        d.resize(32);
        point += 2;
      } else {
        d[static_cast<size_t>(i)]++;
      }
    }
  }
  return Exact::make(e.negative, d, point);
}

// A random value of 1..max_digits significant digits and a decimal point
// somewhere from 40 places left of them to 40 right.
inline Exact random_exact(std::mt19937_64& rng, int max_digits = 32) {
  std::uniform_int_distribution<int> nd(1, max_digits), digit(0, 9), pt(-40, 40), coin(0, 1);
  int n = nd(rng);
  std::string d;
  for (int i = 0; i < n; i++) d += static_cast<char>('0' + digit(rng));
  d[0] = static_cast<char>('1' + digit(rng) % 9);
  return Exact::make(coin(rng) == 1, d, pt(rng));
}

}  // namespace tqtest
