// Engine values to and from the stored and wire forms of the base types
// library.
#include "server/front/wire_values.h"

#include <cstring>
#include <mutex>

#include "base/types/types_locale.h"

#include "base/types/datetime.h"
#include "base/types/decimal.h"
#include "server/server_errors.h"
#include "server/sql_types.h"

namespace tqs::front {

namespace {

// The server reads and writes values the same way whatever locale a client
// uses: the "C" conventions, with no client locale to set up first.
int no_locale_needed() { return 0; }

}  // namespace

// Copies the library's "C" table, replaces its ensure hook with one that reports success at once,
// and installs the copy. The table is static because the library is given its address, not a copy;
// call_once keeps threads that arrive together from filling it twice.
void use_server_value_locale() {
  static std::once_flag once;
  static types_locale_ops ops;
  std::call_once(once, [] {
    ops = *types_locale_c();
    ops.ensure = no_locale_needed;
    types_locale_set(&ops);
  });
}

namespace {

// The type code is the low byte; higher bits of coltype are dropped before any comparison with an
// SQL_ constant.
int base_type(int coltype) { return coltype & 0xFF; }

bool character(int t) {
  return t == SQL_CHAR || t == SQL_NCHAR || t == SQL_VARCHAR || t == SQL_NVARCHAR || t == SQL_TEXT;
}

// A character typed value over text (not copied).
void text_value(typed_value& tv, const std::string& s) {
  value_init(&tv, SQL_CHAR);
  tv.indicator = 0;
  tv.v.blob.flags[1] = 0;
  tv.v.text.ptr = s.data();
  // The length field has 16 bits: a text of 70000 bytes is cut to 65535 here, where a plain cast
  // would leave 4464.
  tv.v.text.len = static_cast<uint16_t>(s.size() > 0xFFFF ? 0xFFFF : s.size());
}

}  // namespace

int stored_size(int coltype, int collength) {
  return type_stored_size(base_type(coltype), collength);
}

// Uses the same stored_size by which row_to_stored advances, so a buffer of this size fits the row
// exactly.
int tuple_size(const std::vector<ColumnDesc>& cols) {
  int n = 0;
  for (const ColumnDesc& c : cols) n += stored_size(c.coltype, c.collength);
  return n;
}

namespace {

// The text of any value (the fast form below covers the usual ones).
std::string decimal_text_general(const decimal_value& d) {
  if (d.sign == DECIMAL_SIGN_NULL) return "";
  if (d.count <= 0) return "0";
  std::string digits;
  // Each pair is a base-100 digit and gives two characters, with its leading zero: 5 becomes "05".
  for (int i = 0; i < d.count && i < DECIMAL_MAX_PAIRS; ++i) {
    digits += static_cast<char>('0' + d.pairs[i] / 10);
    digits += static_cast<char>('0' + d.pairs[i] % 10);
  }
  // The exponent counts pairs, not digits. Pairs 12, 50 with exponent 1 put the point after two
  // digits, "12.50", which is trimmed to "12.5"; a single pair 1 with exponent 0 gives "0.01".
  int point = d.exponent * 2;  // digits before the point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  // No leading zeros before the point, no trailing zeros after it.
  size_t dot = out.find('.');
  // Zeros are trimmed only when there is a point; in a whole number such as "1000" they carry
  // value.
  if (dot != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  size_t lead = 0;
  while (lead + 1 < out.size() && out[lead] == '0' && out[lead + 1] != '.') ++lead;
  out.erase(0, lead);
  // The sign is added last, after the trimming, so that a zero never comes out as "-0".
  if (d.sign == DECIMAL_SIGN_NEGATIVE && out != "0") out = "-" + out;
  return out;
}

}  // namespace

// Builds the same text as decimal_text_general in a stack buffer, with one string made at the end.
// NULL and zero are settled first, so the code below has at least one pair to work on.
std::string decimal_text(const decimal_value& d) {
  if (d.sign == DECIMAL_SIGN_NULL) return "";
  if (d.count <= 0) return "0";
  const int most = DECIMAL_MAX_PAIRS;
  int pairs = d.count < most ? d.count : most;
  int nd = 2 * pairs;
  int point = d.exponent * 2;  // digits before the point
  // This bound is what makes the fixed buffer below large enough: neither run of filling zeros can
  // be longer than 64. Wider exponents take the general form.
  if (point < -64 || point > 64) return decimal_text_general(d);
  // The text in a buffer: at most a sign, "0.", 64 zeros and 32 digits.
  char digits[2 * DECIMAL_MAX_PAIRS];
  for (int i = 0; i < pairs; ++i) {
    digits[2 * i] = static_cast<char>('0' + d.pairs[i] / 10);
    digits[2 * i + 1] = static_cast<char>('0' + d.pairs[i] % 10);
  }
  char out[1 + 2 + 64 + 2 * DECIMAL_MAX_PAIRS + 64];
  int n = 1;  // out[0] is kept for the sign
  bool dot = true;
  if (point <= 0) {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -point; ++i) out[n++] = '0';
    for (int i = 0; i < nd; ++i) out[n++] = digits[i];
  } else if (point >= nd) {
    // A whole number gets no point, so the trimming of trailing zeros is skipped: pair 10 with
    // exponent 2 must stay "1000".
    dot = false;
    for (int i = 0; i < nd; ++i) out[n++] = digits[i];
    for (int i = nd; i < point; ++i) out[n++] = '0';
  } else {
    for (int i = 0; i < point; ++i) out[n++] = digits[i];
    out[n++] = '.';
    for (int i = point; i < nd; ++i) out[n++] = digits[i];
  }
  // No leading zeros before the point, no trailing zeros after it.
  if (dot) {
    while (out[n - 1] == '0') --n;
    if (out[n - 1] == '.') --n;
  }
  int lead = 1;
  while (lead + 1 < n && out[lead] == '0' && out[lead + 1] != '.') ++lead;
  // lead is at least 1, so there is always a slot before the text. Pair 5 with exponent 1 is laid
  // out as "05"; lead moves past the zero and the sign overwrites it, giving "-5".
  if (d.sign == DECIMAL_SIGN_NEGATIVE && !(n - lead == 1 && out[lead] == '0')) out[--lead] = '-';
  return std::string(out + lead, static_cast<size_t>(n - lead));
}

// Walks the columns, not the row: each value becomes a typed_value, which value_to_stored then
// writes in the column's form. The first failing column ends the call with its code, and the
// columns before it are already in out.
int row_to_stored(const Row& row, const std::vector<ColumnDesc>& cols, uint8_t* out,
                  const BlobHandler& blobs) {
  for (size_t i = 0; i < cols.size(); ++i) {
    const ColumnDesc& c = cols[i];
    int t = base_type(c.coltype);
    int size = stored_size(c.coltype, c.collength);
    const Value nothing;
    // A row shorter than the description is filled up with NULLs.
    const Value& v = i < row.size() ? row[i] : nothing;
    if (t == SQL_BYTE || t == SQL_TEXT) {
      blob_desc d{};
      // With no handler the descriptor stays all zero and without the NULL bit.
      if (v.is_null()) d.flags[1] = BLOB_NULL_BIT;
      else if (blobs) blobs(v, static_cast<int>(i), d);
      blob_desc_to_wire(&d, out);
      out += size;
      continue;
    }
    // Clears the whole column first, so that bytes the conversion leaves alone do not carry old
    // buffer contents to the client.
    std::memset(out, 0, static_cast<size_t>(size));
    typed_value tv;
    // Declared outside the branches because tv only points into it: the text has to live until
    // value_to_stored has run.
    std::string text;
    if (v.is_null()) {
      value_init(&tv, t);
    } else if (character(t) || t == SQL_DATETIME || t == SQL_INTERVAL) {
      text = v.str();
      text_value(tv, text);
    } else if (t == SQL_DECIMAL || t == SQL_MONEY) {
      value_init(&tv, SQL_DECIMAL);
      tv.indicator = 0;
      tv.length = static_cast<uint16_t>(c.collength);
      text = v.str();
      if (decimal_from_text(text.c_str(), static_cast<int>(text.size()), &tv.v.dec) != 0)
        return E_CONV_NUMBER;
    } else if (t == SQL_FLOAT || t == SQL_SMALLFLOAT) {
      value_init(&tv, SQL_FLOAT);
      tv.indicator = 0;
      tv.v.dbl = v.kind == Value::Real ? v.d : v.kind == Value::Int ? static_cast<double>(v.i) : 0;
      // Text for a float column replaces the number set above, leaving its parsing to the library
      // conversion.
      if (v.kind == Value::Text) {
        text = v.str();
        text_value(tv, text);
      }
    } else if (v.kind == Value::Int) {
      value_init(&tv, t == SQL_SMALLINT ? SQL_SMALLINT : SQL_INTEGER);
      tv.indicator = 0;
      tv.v.blob.flags[1] = 0;
      // The lowest value accepted is -2147483647; INT32_MIN itself is refused as out of range. The
      // check comes before the cast, which would otherwise wrap a 64-bit value silently.
      if (v.i < INT32_MIN + 1 || v.i > INT32_MAX)
        return t == SQL_SMALLINT ? E_RANGE_SMALLINT : E_RANGE_INTEGER;
      tv.v.integer = static_cast<int32_t>(v.i);
      // An integer meant for a DATE column is taken as the date's own number, not converted from
      // an integer.
      if (t == SQL_DATE) tv.type = SQL_DATE;
    } else {
      text = v.str();
      text_value(tv, text);
    }
    int rc = value_to_stored(&tv, out, t, c.collength);
    if (rc != 0) return rc;
    out += size;
  }
  return 0;
}

// Numbers with a binary form become integers or reals. DECIMAL and MONEY become text, so that no
// digit is lost in a double, and DATETIME and INTERVAL become their printed form.
Value typed_to_engine(const typed_value& v) {
  if (value_is_null(&v)) return Value::null();
  int t = v.type & 0xFF;
  switch (t) {
    case SQL_CHAR:
    case SQL_NCHAR:
    case SQL_VARCHAR:
    case SQL_NVARCHAR:
      return Value::text(std::string(v.v.text.ptr ? v.v.text.ptr : "", v.v.text.len));
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: return Value::integer(v.v.integer);
    case SQL_FLOAT: return Value::real(v.v.dbl);
    case SQL_SMALLFLOAT: return Value::real(static_cast<double>(v.v.flt));
    case SQL_DECIMAL:
    case SQL_MONEY: return Value::text(decimal_text(v.v.dec));
    case SQL_DATETIME: {
      // For DATETIME and INTERVAL the length word holds the qualifier, which the printing needs to
      // know the fields.
      datetime_value dt{static_cast<dt_qualifier>(v.length), v.v.dec};
      char buf[64];
      if (datetime_to_text(&dt, buf, sizeof buf) != 0) throw SqlError(E_DATETIME_FIELD);
      return Value::text(buf);
    }
    case SQL_INTERVAL: {
      interval_value iv{static_cast<dt_qualifier>(v.length), v.v.dec};
      char buf[64];
      if (interval_to_text(&iv, buf, sizeof buf) != 0) throw SqlError(E_DATETIME_FIELD);
      // The leading field comes right-aligned in its width.
      const char* p = buf;
      while (*p == ' ') ++p;
      return Value::text(p);
    }
    default: return Value::null();
  }
}

Value stored_to_engine(const uint8_t* data, size_t size, int coltype, int collength,
                       bool* is_blob) {
  int t = base_type(coltype);
  *is_blob = t == SQL_BYTE || t == SQL_TEXT;
  typed_value tv;
  if (value_from_stored(data, size, t, collength, &tv) != 0) throw SqlError(E_CONV_NUMBER);
  // Tells the caller about a blob column through is_blob, since the NULL returned here does not
  // distinguish it from an empty column.
  if (*is_blob || value_is_null(&tv)) return Value::null();
  if (t == SQL_CHAR || t == SQL_NCHAR) {
    // The stored form is blank-padded; the engine keeps the text as given.
    size_t n = tv.v.text.len;
    while (n > 0 && tv.v.text.ptr[n - 1] == ' ') --n;
    return Value::text(std::string(tv.v.text.ptr, n));
  }
  return typed_to_engine(tv);
}

void stored_to_engine(const uint8_t* data, size_t size, int coltype, int collength, bool* is_blob,
                      Value& out) {
  int t = base_type(coltype);
  *is_blob = t == SQL_BYTE || t == SQL_TEXT;
  typed_value tv;
  if (value_from_stored(data, size, t, collength, &tv) != 0) throw SqlError(E_CONV_NUMBER);
  // out may still hold the previous row's value, so its numbers are reset before the kind is
  // chosen.
  out.i = 0;
  out.d = 0;
  if (*is_blob || value_is_null(&tv)) {
    out.kind = Value::Null;
    out.s.clear();
    return;
  }
  if (t == SQL_CHAR || t == SQL_NCHAR || t == SQL_VARCHAR || t == SQL_NVARCHAR) {
    // CHAR's stored form is blank-padded; the engine keeps the text as given.
    size_t n = tv.v.text.len;
    const char* p = tv.v.text.ptr ? tv.v.text.ptr : "";
    // Only the fixed-width types lose trailing blanks: "ab   " becomes "ab" and an all-blank CHAR
    // becomes empty, while a VARCHAR keeps its blanks.
    if (t == SQL_CHAR || t == SQL_NCHAR)
      while (n > 0 && p[n - 1] == ' ') --n;
    out.kind = Value::Text;
    out.s.assign(p, n);
    return;
  }
  out = typed_to_engine(tv);
}

Value read_bind_item(WireReader& r, int* sql_type) {
  int type = r.get_short();
  int indicator = r.get_short();
  int length = r.get_ushort();
  *sql_type = type & 0xFF;
  // A NULL item ends after its three header words; reading a body here would eat the next item.
  if (indicator < 0) return Value::null();
  int t = type & 0xFF;
  typed_value tv;
  value_init(&tv, t);
  tv.indicator = 0;
  tv.v.blob.flags[1] = 0;
  tv.length = static_cast<uint16_t>(length);
  std::string text;
  switch (t) {
    case SQL_SMALLINT: tv.v.integer = r.get_short(); break;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: tv.v.integer = r.get_long(); break;
    case SQL_FLOAT: {
      uint8_t b[8];
      r.get_bytes(b, 8);
      tv.v.dbl = double_load(b);
      break;
    }
    case SQL_SMALLFLOAT: {
      uint8_t b[4];
      r.get_bytes(b, 4);
      tv.v.flt = static_cast<float>(float_load(b));
      break;
    }
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: {
      std::string packed = r.get_counted();
      // The packed form is one leading byte and at most DECIMAL_MAX_PAIRS more, so an empty or
      // longer string is refused before it is decoded.
      if (packed.empty() || packed.size() > DECIMAL_MAX_PAIRS + 1 ||
          decimal_load_packed(reinterpret_cast<const uint8_t*>(packed.data()),
                              static_cast<int>(packed.size()), &tv.v.dec) != 0)
        throw WireError(WireFault::Garbage, "bad DECIMAL bind value");
      break;
    }
    case SQL_BYTE:
    case SQL_TEXT: {
      uint8_t b[BLOB_DESC_WIRE_SIZE];
      // The descriptor's content is not used, but its bytes must be taken to leave the stream at
      // the next item.
      r.get_bytes(b, sizeof b);
      // A placeholder: the data follow in the blob inputs.
      return t == SQL_BYTE ? Value::blob("") : Value::text("");
    }
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_NCHAR:
    case SQL_NVARCHAR: text = r.get_counted(); return Value::text(text);
    default: return Value::null();  // a value of no type carries no body
  }
  return typed_to_engine(tv);
}

}  // namespace tqs::front
