// Building and packing column distributions.
#include "server/distribution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/types/typed_value.h"
#include "server/sql_types.h"
#include "server/value_convert.h"

namespace tqs {

namespace {

// Writes the lowest byte first whatever the host's byte order, so 0x0102 goes out as 02 01 00 00.
void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Narrows to a 4-byte float and copies its bits into an integer, so put_le32 fixes the byte order
// here too.
void put_float(std::string& out, double d) {
  float f = static_cast<float>(d);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  put_le32(out, bits);
}

// Text goes through atof, so text with no leading number counts as 0.
double number(const Value& v) {
  if (v.kind == Value::Int) return static_cast<double>(v.i);
  if (v.kind == Value::Real) return v.d;
  return std::atof(v.s.c_str());
}

// Values of different kinds are never equal: an Int 1 and a Real 1.0 would end up in separate
// runs.
bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Int: return a.i == b.i;
    case Value::Real: return a.d == b.d;
    default: return a.s == b.s;
  }
}

}  // namespace

// The mask drops flag bits such as NOT NULL, leaving the bare type code to be compared.
bool distribution_supported(int coltype) {
  switch (coltype & kTypeMask) {
    case T_CHAR:
    case T_NCHAR:
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE:
    case T_FLOAT:
    case T_SMALLFLOAT:
    case T_VARCHAR:
    case T_NVARCHAR:
    case T_DECIMAL:
    case T_MONEY:
    case T_DATETIME:
    case T_INTERVAL: return true;
    default: return false;
  }
}

std::string stored_form(const Value& v, int coltype, int l) {
  // The base types library writes the stored form, so that the readers'
  // value_from_stored takes it back exactly.
  int t = coltype & kTypeMask;
  typed_value tv;
  value_init(&tv, t);
  tv.indicator = 0;
  // Numbers are turned to text here as well, because the character, decimal, datetime and interval
  // cases all read text. It must outlive the value_to_stored call: character values only point
  // into it.
  std::string text = v.kind == Value::Text || v.kind == Value::Blob ? v.s : v.str();
  bool ok = true;
  switch (t) {
    case T_CHAR:
    case T_NCHAR:
    case T_VARCHAR:
    case T_NVARCHAR:
      tv.v.text.ptr = text.data();
      // The length field has 16 bits, so longer text is cut to 65535 bytes instead of wrapping
      // round.
      tv.v.text.len = static_cast<uint16_t>(text.size() > 0xffff ? 0xffff : text.size());
      break;
    case T_SMALLINT:
    case T_INTEGER:
    case T_SERIAL:
    case T_DATE:
      tv.v.integer =
          static_cast<int32_t>(v.kind == Value::Int ? v.i : static_cast<long long>(number(v)));
      break;
    case T_FLOAT: tv.v.dbl = number(v); break;
    case T_SMALLFLOAT: tv.v.flt = static_cast<float>(number(v)); break;
    case T_DECIMAL:
    case T_MONEY:
      tv.length = static_cast<uint16_t>(l);
      ok = decimal_parse(text.data(), text.size(), tv.v.dec);
      break;
    case T_DATETIME: {
      datetime_value dt;
      // For DATETIME and INTERVAL, l is the qualifier that says which fields the text holds.
      ok = datetime_from_text(text.c_str(), &dt, static_cast<dt_qualifier>(l)) == 0;
      tv.length = static_cast<uint16_t>(l);
      tv.v.dec = dt.dec;
      break;
    }
    case T_INTERVAL: {
      interval_value iv;
      ok = interval_from_text(text.c_str(), &iv, static_cast<dt_qualifier>(l)) == 0;
      tv.length = static_cast<uint16_t>(l);
      tv.v.dec = iv.dec;
      break;
    }
    default: ok = false;
  }
  int size = type_stored_size(t, l);
  // A size of zero or less gives an empty buffer and then the error below, never a huge
  // allocation.
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!ok || size <= 0 || value_to_stored(&tv, reinterpret_cast<uint8_t*>(out.data()), t, l) != 0)
    throw SqlError(E_INTERNAL, "distribution value");
  return out;
}

// Needs at least one value, with equal values next to each other. The layout is a 20-byte header,
// the lowest value, the bins, the values kept apart, and a checksum.
std::string pack_distribution(const std::vector<Value>& sorted, int coltype, int l,
                              double resolution) {
  size_t n = sorted.size();
  // Rounded up: 10 values at resolution 15 give ceil(1.5) = 2 values a bin.
  size_t per_bin = static_cast<size_t>(std::ceil(static_cast<double>(n) * resolution / 100.0));
  if (per_bin < 1) per_bin = 1;
  // Values that fill more than a bin by themselves are kept apart.
  std::vector<Value> rest;
  std::vector<std::pair<Value, size_t>> overflow;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && same(sorted[j], sorted[i])) ++j;
    size_t count = j - i;
    // A run that exactly fills a bin stays with the rest. With 2 a bin, 1 1 1 2 3 4 5 6 7 8 keeps
    // the 1 apart with count 3 and leaves seven values.
    if (count >= 2 && count > per_bin) overflow.emplace_back(sorted[i], count);
    else
      rest.insert(rest.end(), sorted.begin() + static_cast<long>(i),
                  sorted.begin() + static_cast<long>(j));
    i = j;
  }
  // Seven values at 2 a bin make 4 bins, the last holding 7 - 3 * 2 = 1 row.
  size_t bins = (rest.size() + per_bin - 1) / per_bin;
  size_t last_rows = bins ? rest.size() - (bins - 1) * per_bin : 0;
  double total = n ? static_cast<double>(n) : 1.0;
  std::string out;
  put_le32(out, static_cast<uint32_t>(bins));
  put_le32(out, static_cast<uint32_t>(overflow.size()));
  put_float(out, static_cast<double>(last_rows) / total);
  // The resolution really used, after rounding: 2 of 10 values is 20 percent, even if 15 was asked
  // for.
  put_float(out, 100.0 * static_cast<double>(per_bin) / total);
  put_le32(out, 0);
  const Value& lowest = sorted.front();  // the column's lowest value, kept apart or not
  out += stored_form(lowest, coltype, l);
  for (size_t b = 0; b < bins; ++b) {
    size_t from = b * per_bin, to = std::min(rest.size(), from + per_bin);
    size_t distinct = 0;
    // Counting starts afresh in each bin, so a value that straddles two bins counts in both. The
    // bin's last value is then written as its upper bound.
    for (size_t k = from; k < to; ++k)
      if (k == from || !same(rest[k], rest[k - 1])) ++distinct;
    put_float(out, static_cast<double>(distinct) / total);
    out += stored_form(rest[to - 1], coltype, l);
  }
  for (const auto& [v, count] : overflow) {
    put_float(out, static_cast<double>(count) / total);
    out += stored_form(v, coltype, l);
  }
  // Adds up the bytes written so far as unsigned values, modulo 2^32, so it has to come last.
  uint32_t sum = 0;
  for (unsigned char c : out) sum += c;
  put_le32(out, sum);
  return out;
}

// Regroups 24 bits as four 6-bit indexes: bytes 1, 2, 3 give 0, 16, 8, 3, which is "AQID". A short
// tail fills its low bits with zeros and gets no padding characters.
std::string text6_encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
  std::string out;
  size_t i = 0, n = bytes.size();
  for (; i + 3 <= n; i += 3) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]),
             b1 = static_cast<unsigned char>(bytes[i + 1]),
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
    unsigned b0 = static_cast<unsigned char>(bytes[i]),
             b1 = static_cast<unsigned char>(bytes[i + 1]);
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kAlphabet[(b1 & 15) << 2];
  }
  return out;
}

std::vector<std::string> distribution_chunks(const std::string& packed) {
  std::vector<std::string> out;
  size_t off = 0;
  // Runs at least once, so empty input still gives one chunk, with marker 1.
  do {
    size_t left = packed.size() - off;
    std::string chunk(192, '\0');
    size_t take = left > 191 ? 191 : left;
    // Marker 0 means more chunks follow; otherwise it is the data length plus one, so the last
    // marker is never 0. 200 bytes give marker 0 with 191 bytes, then marker 10 with 9 bytes and
    // zero fill.
    chunk[0] = static_cast<char>(left > 191 ? 0 : take + 1);
    std::memcpy(&chunk[1], packed.data() + off, take);
    off += take;
    out.push_back(text6_encode(chunk));
  } while (off < packed.size());
  return out;
}

}  // namespace tqs
