// Building and packing column distributions.
#include "server/distribution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "server/sql_types.h"

namespace tqs {

namespace {

void put_be(std::string& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_float(std::string& out, double d) {
  float f = static_cast<float>(d);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  put_le32(out, bits);
}

void put_double(std::string& out, double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

double number(const Value& v) {
  if (v.kind == Value::Int) return static_cast<double>(v.i);
  if (v.kind == Value::Real) return v.d;
  return std::atof(v.s.c_str());
}

// decimal_packed of a number in L bytes.
std::string packed_decimal(double d, int L) {
  std::string out(static_cast<size_t>(L), '\0');
  bool neg = d < 0;
  double a = std::fabs(d);
  std::vector<int> pairs;
  int e100 = 0;
  if (a != 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", a);  // d.ddddddddddddddde[+-]xx
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    int E = std::atoi(std::strchr(buf, 'e') + 1);
    int int_digits = E + 1;
    // Floor division by 2 that holds for negative numbers too.
    auto floor_div2 = [](int x) { return x >= 0 ? x / 2 : -((-x + 1) / 2); };
    if (int_digits % 2 != 0) digits.insert(digits.begin(), '0');
    e100 = floor_div2(E + 2);
    if (digits.size() % 2) digits += '0';
    for (size_t i = 0; i < digits.size(); i += 2) pairs.push_back((digits[i] - '0') * 10 + digits[i + 1] - '0');
    while (!pairs.empty() && pairs.front() == 0) {
      pairs.erase(pairs.begin());
      --e100;
    }
    while (!pairs.empty() && pairs.back() == 0) pairs.pop_back();
  }
  size_t keep = static_cast<size_t>(L - 1);
  if (pairs.size() > keep) {
    bool up = pairs[keep] >= 50;
    pairs.resize(keep);
    for (size_t i = keep; up && i-- > 0;) {
      if (++pairs[i] < 100) up = false;
      else pairs[i] = 0;
    }
    if (up) {
      pairs.insert(pairs.begin(), 1);
      pairs.pop_back();
      ++e100;
    }
  }
  pairs.resize(keep, 0);
  int expo = (e100 + 64) & 0x7f;
  out[0] = static_cast<char>(neg ? (expo ^ 0x7f) : (0x80 | expo));
  if (neg) {
    size_t last = keep;
    for (size_t i = 0; i < keep; ++i)
      if (pairs[i] != 0) last = i;
    for (size_t i = 0; i < keep && last < keep; ++i) {
      if (i < last) pairs[i] = 99 - pairs[i];
      else if (i == last) pairs[i] = 100 - pairs[i];
    }
  }
  for (size_t i = 0; i < keep; ++i) out[i + 1] = static_cast<char>(pairs[i]);
  return out;
}

bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Int: return a.i == b.i;
    case Value::Real: return a.d == b.d;
    default: return a.s == b.s;
  }
}

}  // namespace

bool distribution_supported(int coltype) {
  switch (coltype & kTypeMask) {
    case T_CHAR: case T_NCHAR: case T_SMALLINT: case T_INTEGER: case T_SERIAL: case T_DATE:
    case T_FLOAT: case T_SMALLFLOAT: case T_VARCHAR: case T_NVARCHAR: case T_DECIMAL: case T_MONEY:
      return true;
    default:
      return false;
  }
}

std::string stored_form(const Value& v, int coltype, int l) {
  std::string out;
  switch (coltype & kTypeMask) {
    case T_CHAR: case T_NCHAR: {
      out = v.kind == Value::Text ? v.s : v.str();
      out.resize(static_cast<size_t>(l), ' ');
      return out;
    }
    case T_SMALLINT: put_be(out, static_cast<uint32_t>(v.i) & 0xffff, 2); return out;
    case T_INTEGER: case T_SERIAL: case T_DATE: put_be(out, static_cast<uint32_t>(v.i), 4); return out;
    case T_FLOAT: put_double(out, number(v)); return out;
    case T_SMALLFLOAT: put_float(out, number(v)); return out;
    case T_VARCHAR: case T_NVARCHAR: {
      std::string s = v.kind == Value::Text ? v.s : v.str();
      size_t max = static_cast<size_t>(l & 0xff);
      if (s.size() > max) s.resize(max);
      out += static_cast<char>(s.size());
      out += s;
      out.resize(max + 1, '\0');
      return out;
    }
    case T_DECIMAL: case T_MONEY:
      return packed_decimal(number(v), stored_width(coltype, l));
    default:
      return std::string(static_cast<size_t>(stored_width(coltype, l)), '\0');
  }
}

std::string pack_distribution(const std::vector<Value>& sorted, int coltype, int l, double resolution) {
  size_t n = sorted.size();
  size_t per_bin = static_cast<size_t>(std::ceil(static_cast<double>(n) * resolution / 100.0));
  if (per_bin < 1) per_bin = 1;
  // Values that fill more than a bin by themselves are kept apart.
  std::vector<Value> rest;
  std::vector<std::pair<Value, size_t>> overflow;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && same(sorted[j], sorted[i])) ++j;
    size_t count = j - i;
    if (count >= 2 && count > per_bin) overflow.emplace_back(sorted[i], count);
    else rest.insert(rest.end(), sorted.begin() + static_cast<long>(i), sorted.begin() + static_cast<long>(j));
    i = j;
  }
  size_t bins = (rest.size() + per_bin - 1) / per_bin;
  size_t last_rows = bins ? rest.size() - (bins - 1) * per_bin : 0;
  double total = n ? static_cast<double>(n) : 1.0;
  std::string out;
  put_le32(out, static_cast<uint32_t>(bins));
  put_le32(out, static_cast<uint32_t>(overflow.size()));
  put_float(out, static_cast<double>(last_rows) / total);
  put_float(out, 100.0 * static_cast<double>(per_bin) / total);
  put_le32(out, 0);
  const Value& lowest = rest.empty() ? sorted.front() : rest.front();
  out += stored_form(lowest, coltype, l);
  for (size_t b = 0; b < bins; ++b) {
    size_t from = b * per_bin, to = std::min(rest.size(), from + per_bin);
    size_t distinct = 0;
    for (size_t k = from; k < to; ++k)
      if (k == from || !same(rest[k], rest[k - 1])) ++distinct;
    put_float(out, static_cast<double>(distinct) / total);
    out += stored_form(rest[to - 1], coltype, l);
  }
  for (const auto& [v, count] : overflow) {
    put_float(out, static_cast<double>(count) / total);
    out += stored_form(v, coltype, l);
  }
  uint32_t sum = 0;
  for (unsigned char c : out) sum += c;
  put_le32(out, sum);
  return out;
}

std::string text6_encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
  std::string out;
  size_t i = 0, n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]),
             b2 = static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += kAlphabet[b2 & 63];
  }
  if (n - i == 1) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]);
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[(b0 & 3) << 4];
  } else if (n - i == 2) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kAlphabet[(b1 & 15) << 2];
  }
  return out;
}

std::vector<std::string> distribution_chunks(const std::string& packed) {
  std::vector<std::string> out;
  size_t off = 0;
  do {
    size_t left = packed.size() - off;
    std::string chunk(192, '\0');
    size_t take = left > 191 ? 191 : left;
    chunk[0] = static_cast<char>(left > 191 ? 0 : take + 1);
    std::memcpy(&chunk[1], packed.data() + off, take);
    off += take;
    out.push_back(text6_encode(chunk));
  } while (off < packed.size());
  return out;
}

}  // namespace tqs
