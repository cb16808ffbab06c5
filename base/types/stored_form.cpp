// Stored column forms: the byte layout of each SQL type inside a row, the
// writer from a typed value and the bounded reader back, the BYTE/TEXT
// descriptor's wire form, and float and double helpers.  Integers are
// big-endian; floats and doubles travel little-endian.
#include <string.h>

#include <bit>
#include <string>

#include "base/types/display.h"
#include "base/types/typed_value.h"
#include "base/types/types_locale.h"
#include "base/types/types_seam.h"

namespace {

// Turns typed values into the bytes a row holds and back again, with type_stored_size giving the
// room a column takes. A row has no separate NULL flag here, so NULL travels as a reserved pattern
// in the column's own bytes, and writer and reader must agree on that pattern for each type.
// value_to_stored picks the conversion by the column type, not the value's type, while
// value_from_stored sets the indicator from the pattern it finds. Conversion errors pass through
// the shared types status, which the writer clears before it converts. Texts that are read back
// point into the row, so the row must outlive the value.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get32(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to signed int, and shifting a byte of
  // 0x80 or more by 24 would reach the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Keeps the type code and drops the flag bits above it: 0x102, an INTEGER with SQL_NOTNULL, gives
// 2.
int base(int t) { return t & 0xFF & ~SQL_TYPE_FLAGS; }

bool is_text(int t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_NCHAR || t == SQL_NVARCHAR;
}

// Bytes of text that form whole characters within max bytes.
size_t whole_chars(const char* text, size_t len, size_t max) {
  size_t n = len < max ? len : max;
  // A text that fits is taken whole without asking the locale, so its characters are not checked
  // here.
  if (n == len) return n;
  const types_locale_ops* loc = types_locale();
  size_t i = 0;
  while (i < n) {
    // The locale gets all the remaining bytes, not just those within the limit, so it can
    // recognise a character that crosses the limit. With two 3-byte characters and max 5, the
    // second would end at 6, so the result is 3.
    int k = loc->char_length(text + i, len - i);
    // Bytes that form no whole character count as one byte each, which keeps the loop moving
    // forward.
    if (k <= 0) k = 1;
    if (i + static_cast<size_t>(k) > n) break;
    i += static_cast<size_t>(k);
  }
  return i;
}

// Stores a DECIMAL-based value in the packed form of length word n: NULL
// after a failed conversion (*status), and a value that does not fit is a
// fit error.  Sets *null when the value stored is NULL.
void store_packed(decimal_value* d, uint8_t* dst, int n, int* status, bool* null) {
  // After a failed conversion the contents of d are not used; the column gets a well-formed NULL
  // and the first error stays in *status.
  if (*status != 0) decimal_set_null(d);
  if (d->sign == DECIMAL_SIGN_NULL) *null = true;
  int rc = decimal_store_packed(d, dst, decimal_packed_size(n));
  if (*status == 0 && rc != 0) *status = VAL_E_FIT;
}

}  // namespace

extern "C" {

// n is the column's length word, and its meaning depends on the type: a byte count for CHAR, a
// precision and scale or a qualifier for the packed types, and a maximum in the low byte for
// VARCHAR. An unlisted type gives 0.
int type_stored_size(int type, int n) {
  switch (base(type)) {
    case SQL_CHAR:
    case SQL_NCHAR: return n & 0xFFFF;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: return 4;
    case SQL_FLOAT: return 8;
    case SQL_SMALLFLOAT: return 4;
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: return decimal_packed_size(n);
    case SQL_BYTE:
    case SQL_TEXT: return BLOB_DESC_WIRE_SIZE;
    case SQL_VARCHAR:
    // One length byte comes before the text, and the slot is sized for the maximum: a word of
    // 0x0514 gives 1 + 20 = 21 bytes.
    case SQL_NVARCHAR: return 1 + (n & 0xFF);
    default: return 0;
  }
}

void float_store(double value, uint8_t* dst) {
  // Narrowing rounds to the nearest float, so the range has to be checked beforehand, as
  // value_to_stored does.
  uint32_t b = std::bit_cast<uint32_t>(static_cast<float>(value));
  for (int i = 0; i < 4; i++) dst[i] = static_cast<uint8_t>(b >> (8 * i));
}

void double_store(double value, uint8_t* dst) {
  uint64_t b = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; i++) dst[i] = static_cast<uint8_t>(b >> (8 * i));
}

double float_load(const uint8_t* src) {
  uint32_t b = 0;
  for (int i = 0; i < 4; i++) b |= static_cast<uint32_t>(src[i]) << (8 * i);
  return std::bit_cast<float>(b);
}

double double_load(const uint8_t* src) {
  uint64_t b = 0;
  for (int i = 0; i < 8; i++) b |= static_cast<uint64_t>(src[i]) << (8 * i);
  return std::bit_cast<double>(b);
}

double float_load_nullable(const uint8_t* src, int* is_null) {
  *is_null = src[0] == 0xFF && src[1] == 0xFF && src[2] == 0xFF && src[3] == 0xFF;
  return *is_null ? 0.0 : float_load(src);
}

double double_load_nullable(const uint8_t* src, int* is_null) {
  *is_null = 1;
  // NULL needs all eight bytes to be 0xFF; one other byte makes it a number. The 0.0 returned for
  // NULL is only a filler, so callers must look at *is_null.
  for (int i = 0; i < 8; i++) {
    if (src[i] != 0xFF) *is_null = 0;
  }
  return *is_null ? 0.0 : double_load(src);
}

void float_store_nullable(double value, uint8_t* dst, int is_null) {
  if (is_null) memset(dst, 0xFF, 4);
  else float_store(value, dst);
}

void double_store_nullable(double value, uint8_t* dst, int is_null) {
  if (is_null) memset(dst, 0xFF, 8);
  else double_store(value, dst);
}

// Copies field by field, so host byte order and struct padding never reach the wire: 4 + 28 + 8 +
// 16 = 56 bytes. The order must match blob_desc_from_wire; flags[1], which holds the NULL bit,
// lands at offset 34.
void blob_desc_to_wire(const blob_desc* d, uint8_t out[56]) {
  uint8_t* p = out;
  for (int i = 0; i < 2; i++, p += 2) put16(p, static_cast<uint16_t>(d->head[i]));
  for (int i = 0; i < 7; i++, p += 4) put32(p, static_cast<uint32_t>(d->body[i]));
  for (int i = 0; i < 4; i++, p += 2) put16(p, static_cast<uint16_t>(d->flags[i]));
  for (int i = 0; i < 4; i++, p += 4) put32(p, static_cast<uint32_t>(d->tail[i]));
}

void blob_desc_from_wire(const uint8_t in[56], blob_desc* d) {
  const uint8_t* p = in;
  for (int i = 0; i < 2; i++, p += 2) d->head[i] = static_cast<int16_t>(get16(p));
  for (int i = 0; i < 7; i++, p += 4) d->body[i] = static_cast<int32_t>(get32(p));
  for (int i = 0; i < 4; i++, p += 2) d->flags[i] = static_cast<int16_t>(get16(p));
  for (int i = 0; i < 4; i++, p += 4) d->tail[i] = static_cast<int32_t>(get32(p));
}

// Returns 0 or a status. The NOT NULL and blob checks at the top return before dst is touched, but
// a later error can leave a NULL form or converted bytes in dst, so use the column only when the
// result is 0.
int value_to_stored(const typed_value* v, uint8_t* dst, int column_type, int n) {
  // The integer and float conversions return their value and report errors only through this
  // status, so an old error must not be left to look like a new one.
  types_status_set(0);
  int t = base(column_type);
  bool not_null = (column_type & SQL_NOTNULL) != 0;
  int vt = base(v->type);
  bool null = value_is_null(v) != 0;
  if (null && not_null) return VAL_E_NOTNULL;
  bool col_blob = t == SQL_BYTE || t == SQL_TEXT;
  bool val_blob = vt == SQL_BYTE || vt == SQL_TEXT;
  // Blob and non-blob types do not convert into each other. The one exception is a NULL of another
  // type going into a blob column.
  if (col_blob != val_blob && !(col_blob && null)) return VAL_E_BLOB;
  int status = 0;
  switch (t) {
    case SQL_CHAR:
    case SQL_NCHAR: {
      size_t len = static_cast<size_t>(n & 0xFFFF);
      if (len == 0) break;
      memset(dst, ' ', len);
      // The NULL form of CHAR is a zero first byte with blanks after it.
      if (null) {
        dst[0] = 0;
        break;
      }
      if (is_text(vt)) {
        // An empty text is an empty (all-blank) value, never NULL.
        const char* p = v->v.text.ptr ? v->v.text.ptr : "";
        // A longer text is cut without an error, and blanks stand in for a character that would be
        // split.
        size_t k = whole_chars(p, v->v.text.len, len);
        memcpy(dst, p, k);
      } else {
        std::string buf(len, ' ');
        status = value_to_text(v, buf.data(), len, static_cast<int>(len), 1);
        memcpy(dst, buf.data(), len);
      }
      break;
    }
    case SQL_SMALLINT: {
      int s = value_to_smallint(v);
      status = types_status_get();
      // The lowest value is the NULL pattern, so a conversion that yields it counts as NULL and
      // must still meet the NOT NULL check at the end.
      if (s == -32768) null = true;
      put16(dst, static_cast<uint16_t>(s));
      break;
    }
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE: {
      int32_t k = t == SQL_DATE ? value_to_date(v) : value_to_int(v);
      status = types_status_get();
      if (k == INT32_MIN) null = true;
      put32(dst, static_cast<uint32_t>(k));
      break;
    }
    case SQL_FLOAT: {
      int is_null = 0;
      double d = value_to_double_nullable(v, &is_null);
      status = types_status_get();
      if (is_null) null = true;
      double_store_nullable(d, dst, is_null);
      break;
    }
    case SQL_SMALLFLOAT: {
      int is_null = 0;
      double d = value_to_double_nullable(v, &is_null);
      status = types_status_get();
      double m = d < 0 ? -d : d;
      // Written as a negated <= so that NaN fails too. A nonzero magnitude below the smallest
      // float is refused rather than stored as zero, while a true zero passes.
      if (!is_null && status == 0 && m != 0 &&
          (!(m <= 3.4028235e38) || m < 1.401298464324817e-45)) {
        status = VAL_E_SMALLFLOAT;
        is_null = 1;
      }
      if (is_null) null = true;
      float_store_nullable(d, dst, is_null);
      break;
    }
    case SQL_DECIMAL:
    case SQL_MONEY: {
      decimal_value d;
      status = t == SQL_DECIMAL ? value_to_decimal(v, &d) : value_to_decimal2(v, &d);
      // Fitting comes before packing and is skipped for NULL, which has no digits to fit.
      if (status == 0 && d.sign != DECIMAL_SIGN_NULL && decimal_fit_qualifier(&d, n) != 0) {
        status = VAL_E_FIT;
      }
      store_packed(&d, dst, n, &status, &null);
      break;
    }
    case SQL_DATETIME:
    case SQL_INTERVAL: {
      decimal_value d;
      // For these types the length word is itself the qualifier that the conversion works to.
      dt_qualifier q = static_cast<dt_qualifier>(n);
      if (t == SQL_DATETIME) {
        datetime_value r;
        status = value_to_datetime(v, &r, q);
        d = r.dec;
      } else {
        interval_value r;
        status = value_to_interval(v, &r, q);
        d = r.dec;
      }
      store_packed(&d, dst, n, &status, &null);
      break;
    }
    case SQL_BYTE:
    case SQL_TEXT: {
      blob_desc d;
      if (null) {
        // Only the NULL bit is set in an otherwise zero descriptor, so nothing from the value's
        // union reaches the row.
        memset(&d, 0, sizeof d);
        d.flags[1] = BLOB_NULL_BIT;
      } else {
        d = v->v.blob;
      }
      blob_desc_to_wire(&d, dst);
      break;
    }
    case SQL_VARCHAR:
    case SQL_NVARCHAR: {
      size_t m = static_cast<size_t>(n & 0xFF);
      if (m == 0) {
        status = VAL_E_CONVERT;  // no room even for the NULL form
        break;
      }
      if (null || (is_text(vt) && v->v.text.ptr == nullptr && v->v.text.len == 1)) {
        null = true;
        // NULL is length 1 with a zero byte, which keeps it distinct from an empty text of length
        // 0.
        dst[0] = 1;
        dst[1] = 0;
        break;
      }
      if (is_text(vt)) {
        // A character cut by the maximum becomes blanks, and they count.
        const char* p = v->v.text.ptr ? v->v.text.ptr : "";
        size_t cut = v->v.text.len < m ? v->v.text.len : m;
        // With maximum 5 and two 3-byte characters, cut is 5 and k is 3, so the column holds one
        // character, two blanks and a length byte of 5.
        size_t k = whole_chars(p, v->v.text.len, m);
        memcpy(dst + 1, p, k);
        memset(dst + 1 + k, ' ', cut - k);
        dst[0] = static_cast<uint8_t>(cut);
      } else {
        std::string buf(m, ' ');
        status = value_to_text(v, buf.data(), m, static_cast<int>(m), 1);
        // Trailing blanks of a converted value are padding from the buffer or the conversion, so
        // they are left out of the length, though all m bytes are copied.
        size_t k = m;
        while (k > 0 && buf[k - 1] == ' ') k--;
        memcpy(dst + 1, buf.data(), m);
        dst[0] = static_cast<uint8_t>(k);
      }
      break;
    }
    default: status = VAL_E_CONVERT;
  }
  // A conversion error takes precedence over NOT NULL, since a failed conversion often stores NULL
  // as well.
  if (status != 0) return types_status_set(status);
  if (null && not_null) return types_status_set(VAL_E_NOTNULL);
  return 0;
}

int value_from_stored(const uint8_t* s, size_t size, int type, int n, typed_value* v) {
  int t = type & 0x1F;
  value_init(v, t);
  v->indicator = 0;
  // The bit lies in the union shared with the payload, so it is cleared before the payload is
  // loaded.
  v->v.blob.flags[1] = 0;
  int need = type_stored_size(t, n);
  // A column needs its full slot, even a VARCHAR holding a short text; the fixed-size reads below
  // rely on this check.
  if (static_cast<size_t>(need) > size) return types_status_set(VAL_E_NOTNUM);
  switch (t) {
    case SQL_CHAR:
    case SQL_NCHAR:
      v->v.text.ptr = reinterpret_cast<const char*>(s);
      v->v.text.len = static_cast<uint16_t>(n);
      if (n > 0 && s[0] == 0) v->indicator = -1;
      break;
    case SQL_SMALLINT:
      // Precision 5 and scale 0, packed as precision << 8 | scale; the integer types below use
      // precision 10.
      v->length = 0x0500;
      v->v.integer = static_cast<int16_t>(get16(s));
      if (v->v.integer == -32768) v->indicator = -1;
      break;
    case SQL_INTEGER:
    case SQL_SERIAL:
    case SQL_DATE:
      v->length = 0x0A00;
      v->v.integer = static_cast<int32_t>(get32(s));
      if (v->v.integer == INT32_MIN) v->indicator = -1;
      break;
    case SQL_FLOAT: {
      int is_null = 0;
      v->length = 0x10FF;
      v->v.dbl = double_load_nullable(s, &is_null);
      if (is_null) {
        // Replaces the filler 0.0 with the NULL pattern, so the value and the indicator agree.
        memset(&v->v.dbl, 0xFF, sizeof v->v.dbl);
        v->indicator = -1;
      }
      break;
    }
    case SQL_SMALLFLOAT: {
      int is_null = 0;
      v->length = 0x08FF;
      v->v.flt = static_cast<float>(float_load_nullable(s, &is_null));
      if (is_null) {
        memset(&v->v.flt, 0xFF, sizeof v->v.flt);
        v->indicator = -1;
      }
      break;
    }
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: {
      v->length = static_cast<uint16_t>(n);
      int rc = decimal_load_packed(s, decimal_packed_size(n), &v->v.dec);
      if (rc != 0) {
        // Packed bytes that cannot be read leave a NULL value as well as the error status.
        decimal_set_null(&v->v.dec);
        v->indicator = -1;
        return types_status_set(rc);
      }
      if (v->v.dec.sign == DECIMAL_SIGN_NULL) v->indicator = -1;
      break;
    }
    case SQL_BYTE:
    case SQL_TEXT:
      blob_desc_from_wire(s, &v->v.blob);
      if (v->v.blob.flags[1] & BLOB_NULL_BIT) v->indicator = -1;
      break;
    case SQL_VARCHAR:
    case SQL_NVARCHAR: {
      size_t len = s[0];
      size_t max = static_cast<size_t>(n & 0xFF);
      // A length byte above the column's maximum is cut to it. With a maximum of 0 there is no
      // such limit, and the size check that follows bounds the text: length 5 in a 3-byte column
      // is refused, as 6 > 3.
      if (max != 0 && len > max) len = max;
      if (1 + len > size) return types_status_set(VAL_E_NOTNUM);
      v->v.text.ptr = reinterpret_cast<const char*>(s + 1);
      v->v.text.len = static_cast<uint16_t>(len);
      if (len == 1 && s[1] == 0) {
        v->indicator = -1;
        v->v.text.len = 0;
      }
      break;
    }
    default: break;
  }
  return 0;
}

}  // extern "C"
