// A fetched row into host variables: each column of the fetch buffer's
// current row, in its stored form, moved into the host variable of the
// same position, with NULL indicators, character conversion to the client
// code set and the cut-value warning.  Column offsets come from the
// server's describe reply and are checked against the row before use.
#include "sql/fetch_row.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "base/loc_backend.h"
#include "base/locale_setup.h"
#include "base/types/date.h"
#include "base/types/decimal.h"
#include "base/types/typed_value.h"
#include "base/types/types_seam.h"
#include "locale/cx_ctype.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "sql/sql_errors.h"

namespace {

// Moves one row, column by column, into host variables. sql_row_to_hosts checks each column's
// place in the row, then picks a direct move when the host type matches the column's, or else
// move_generic, which goes through a typed value. Text of either kind passes through client_text
// for translation or conversion. A fresh column_move collects the result: ind is -1 for NULL, 0
// for a whole value and positive for a cut one, and the loop turns it into the warning and the
// caller's indicator.
enum { kCutMax = 32767 };

// Stored integers have their high byte first, whatever the machine's order: 0x01 0x02 gives 258.
int16_t get16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }
// The bytes are widened to unsigned before shifting, so a high first byte does not shift into the
// sign of an int.
int32_t get32(const unsigned char* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | p[3]);
}

bool in(int h, std::initializer_list<int> set) {
  for (int x : set) {
    if (x == h) return true;
  }
  return false;
}

// The longest prefix of n bytes that ends on a character of the client
// locale and fits room bytes.
int whole_characters(const unsigned char* src, int n, int room) {
  if (n <= room) return n;
  cx_locale* loc = loc_client_locale();
  // Without a locale there is no way to find character ends, so the cut falls on the byte.
  if (loc == nullptr) return room;
  int used = 0;
  while (used < n) {
    int k = cx_mblen(loc, reinterpret_cast<const char*>(src) + used, n - used);
    // A byte that starts no valid character counts as one, so the loop moves on. With three 2-byte
    // characters and room 5, used goes 0, 2, 4 and stops there, as 6 would not fit.
    if (k <= 0) k = 1;
    if (used + k > room) break;
    used += k;
  }
  return used;
}

// Character bytes to the client: translated, converted with fill, or copied
// and padded.  Returns bytes of value written (before fill), or an error;
// *converted is true when a code-set conversion ran, and *cut then holds the
// input bytes that did not fit: a cut is judged by the converted length.
int client_text(const unsigned char* src, int len, char* dst, int room, bool fill_blanks,
                bool* converted = nullptr, int* cut = nullptr) {
  int n = len < room ? len : room;
  if (converted != nullptr) *converted = false;
  if (cut != nullptr) *cut = 0;
  if (sql_translation_on()) {
    // The translation routine writes a NUL after the n bytes. The extra byte here takes it, since
    // dst may have no room for it.
    std::string tmp(static_cast<size_t>(n) + 1, '\0');
    if (sql_translate_to_client()(reinterpret_cast<const char*>(src), tmp.data(), n) != 0) {
      return sqlca.sqlcode < 0 ? sqlca.sqlcode : SQL_E_CONVERSION;
    }
    memcpy(dst, tmp.data(), static_cast<size_t>(n));
  } else if (cx_cv_object* cv = loc_cv_db_to_client(); cv != nullptr && len > 0) {
    int left = 0;
    // The conversion gets all len bytes, not the n that were clipped to room, because the
    // converted text may be shorter or longer than the source.
    int got = sql_convert_fill(cv, reinterpret_cast<const char*>(src), len, dst, room, &left,
                               fill_blanks ? ' ' : 0);
    if (got < 0) return got;
    if (converted != nullptr) *converted = true;
    if (cut != nullptr) *cut = left;
    return got;
  } else if (n > 0) {
    if (!fill_blanks) n = whole_characters(src, len, room);  // a VARCHAR ends on a character
    memcpy(dst, src, static_cast<size_t>(n));
  }
  if (fill_blanks && n < room) memset(dst + n, ' ', static_cast<size_t>(room - n));
  return n;
}

// State of one column's move. exact means that the host length does not count a terminating NUL.
struct column_move {
  sql_runtime* rt;
  bool exact;
  short ind = 0;
  bool null = false;
};

// A host variable of a character host type needs its length: without it
// the move could not know where the caller's room ends.  Only DESCRIBE's
// own entries (SQL type codes) take the column's length.
bool length_missing(const sqlvar* var) {
  int t = var->type & SQLVAR_TYPE_MASK;
  return var->length <= 0 && t >= SQL_HOST_CHAR && t < SQL_HOST_NOT_VALUE;
}

int move_char(column_move& m, const unsigned char* src, int col_len, sqlvar* var, int h) {
  if (length_missing(var)) return sql_set_error(HOST_E_NO_WIDTH);
  char* dst = var->data;
  // A first byte of 0 marks a NULL in a CHAR column.
  if (col_len > 0 && src[0] == 0) {
    m.null = true;
    m.ind = -1;
    if (var->length != 0 || h != SQL_HOST_FIXCHAR) dst[0] = '\0';
    return 0;
  }
  int room;
  if (var->length == 0) {
    room = col_len;
  } else if (h == SQL_HOST_FIXCHAR || m.exact) {
    // The whole length is usable here. With exact lengths the NUL lands at dst[length], so the
    // caller's buffer must have one byte more than the length says.
    room = var->length;
  } else {
    room = var->length - 1;
  }
  // A length of 1 holds just the NUL; the indicator still reports the full column size.
  if (room <= 0) {
    dst[0] = '\0';
    m.ind = static_cast<short>(col_len);
    return 0;
  }
  bool converted = false;
  int left = 0;
  int got = client_text(src, col_len, dst, room, true, &converted, &left);
  if (got < 0) return sql_set_error(got);
  // A CHAR(20) into a host length of 11 has room 10, so ind becomes 20, the size that was needed.
  // After a conversion it is the bytes written plus the input bytes left over.
  if (converted ? left > 0 : room < col_len)
    m.ind = static_cast<short>(converted ? got + left : col_len);
  // client_text has filled dst with blanks up to room, so the end starts there. Trimming stops at
  // one character, so an all-blank value becomes a single blank.
  int end = room;
  if (h == SQL_HOST_STRING) {
    while (end > 1 && dst[end - 1] == ' ') end--;
  }
  if (h != SQL_HOST_FIXCHAR) dst[end] = '\0';
  return 0;
}

int move_varchar(column_move& m, const unsigned char* src, int col_len, sqlvar* var) {
  if (length_missing(var)) return sql_set_error(HOST_E_NO_WIDTH);
  char* dst = var->data;
  // The first byte is the value's length. Length 1 with a 0 byte is NULL, which keeps it apart
  // from an empty string, whose length is 0.
  int n = src[0];
  if (n == 1 && col_len > 1 && src[1] == 0) {
    m.null = true;
    m.ind = -1;
    dst[0] = '\0';
    return 0;
  }
  if (n > col_len - 1) n = col_len - 1;  // a length beyond the column is damage
  // For a column of 21 bytes and host length 11, room is 10, or 11 with exact lengths. The NUL
  // goes after the last byte written, not at the end of the room.
  int room = var->length == 0 ? col_len - 1 : (m.exact ? var->length : var->length - 1);
  if (room < 0) room = 0;
  bool converted = false;
  int left = 0;
  int got = client_text(src + 1, n, dst, room, false, &converted, &left);
  if (got < 0) return sql_set_error(got);
  if (converted ? left > 0 : n > room) m.ind = static_cast<short>(converted ? got + left : n);
  dst[got < room ? got : room] = '\0';
  return 0;
}

// A DATE into a fixed-length character host variable: its text under the
// date format, left in blanks, as the generic conversion writes it.  A NULL,
// a text that does not fit or a date the format cannot write go the
// generic way (false), which also reports them.
bool move_date_text(column_move& m, const unsigned char* src, sqlvar* var) {
  int32_t day = get32(src);
  int width = var->length;
  // INT32_MIN is the stored NULL of a DATE.
  if (day == INT32_MIN || width <= 0) return false;
  char text[256];
  if (date_to_text(day, text, sizeof text) != 0) return false;
  size_t n = strlen(text);
  if (n > static_cast<size_t>(width)) return false;
  types_status_set(0);
  // Nothing is written to the variable until every refusal has been tested, so the generic way
  // starts from an untouched one. No NUL is added.
  memset(var->data, ' ', static_cast<size_t>(width));
  memcpy(var->data, text, n);
  m.ind = 0;
  return true;
}

// Any other pairing: through a typed value and the generic conversion.
int move_generic(column_move& m, const unsigned char* src, int size, const sql_column_desc& col,
                 sqlvar* var) {
  typed_value v;
  if (value_from_stored(src, static_cast<size_t>(size), col.type, col.length, &v) != 0) {
    return sql_set_error(SQL_E_ROW_SIZE);
  }
  std::string text;
  int t = col.type & 0xFF;
  if ((t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_NCHAR || t == SQL_NVARCHAR) &&
      !value_is_null(&v) && v.v.text.len > 0) {
    // Room for a fourfold growth in conversion: 10 bytes get 48. The string is declared outside
    // this block because v points into it until the value has been moved.
    text.assign(static_cast<size_t>(v.v.text.len) * 4 + 8, '\0');
    int got = client_text(reinterpret_cast<const unsigned char*>(v.v.text.ptr), v.v.text.len,
                          text.data(), static_cast<int>(text.size()), false);
    if (got < 0) return sql_set_error(got);
    text.resize(static_cast<size_t>(got));
    v.v.text.ptr = text.data();
    v.v.text.len = static_cast<uint16_t>(got);
  }
  m.null = value_is_null(&v) != 0;
  short ind = 0;
  int status = sql_value_to_hostvar(&v, var->data, var->type, var->length, &ind);
  m.ind = m.null ? -1 : ind;
  // An overflow is not an error at this point: the move counts as done, and ind keeps what the
  // conversion put there.
  if (status != 0 && status != SQL_E_VALUE_OVERFLOW) return sql_set_error(status);
  return 0;
}

// Steps the caller's sqlvar itself to the next array element, so the rows of an array must be
// moved in order, one call each. Index 0 uses the pointers as given.
int advance_element(sqlvar* var) {
  int len = sql_host_length(var->type, var->length);
  if (len <= 0) return sql_set_error(SQL_E_NO_WIDTH);
  var->data += len;
  if (var->indicator != nullptr) {
    var->indicator++;
  } else if (var->ind_data != nullptr) {
    int ilen = sql_host_length(var->ind_type, var->ind_length);
    if (ilen <= 0) return sql_set_error(SQL_E_NO_WIDTH);
    var->ind_data += ilen;
  }
  return 0;
}

}  // namespace

extern "C" int sql_convert_fill(cx_cv_object* cv, const char* source, int length, char* destination,
                                int room, int* cut, int fill) {
  *cut = 0;
  // The count of lost bytes is capped at the largest short, the type that indicators have: 40000
  // bytes with no room give 32767.
  if (room <= 0) {
    *cut = length > kCutMax ? kCutMax : length;
    return 0;
  }
  const loc_backend* b = loc_get_backend();
  size_t in_used = 0, out_used = 0;
  int err = 0;
  // Without a converter the bytes are copied as they are, and 14 is set for a text that is too
  // long, as for a conversion that ran out of room.
  if (cv == nullptr || b == nullptr || b->convert == nullptr) {
    in_used = out_used = static_cast<size_t>(length < room ? length : room);
    memcpy(destination, source, out_used);
    if (length > room) err = 14;
  } else {
    err = b->convert(cv, source, static_cast<size_t>(length), destination,
                     static_cast<size_t>(room), &in_used, &out_used);
  }
  // 14 means that the destination is full, which is a cut and not a failure. The input left over
  // is counted next.
  if (err != 0 && err != 14)
    return err == 1 || err == 7 ? SQL_E_CONVERSION : SQL_E_CONVERSION_FAILED;
  if (in_used < static_cast<size_t>(length)) {
    size_t left = static_cast<size_t>(length) - in_used;
    *cut = left > kCutMax ? kCutMax : static_cast<int>(left);
  }
  if (out_used < static_cast<size_t>(room)) {
    memset(destination + out_used, fill, static_cast<size_t>(room) - out_used);
  }
  // Filled bytes are not counted, so a caller can tell the value from its padding.
  return static_cast<int>(out_used);
}

extern "C" int sql_row_to_hosts(sql_stmt* record, int count, sqlvar* hosts, sqlda* descriptor,
                                int exact_lengths, int indicator_required, int skip_blobs,
                                int array_index, sql_runtime* rt) {
  // A descriptor overrides both the count and the host list passed in.
  if (descriptor != nullptr) {
    count = descriptor->count;
    hosts = descriptor->entries;
  }
  if (record == nullptr || record->current_row == nullptr || record->columns == nullptr) {
    return sql_set_error(SQL_E_NO_RECORD);
  }
  if (hosts == nullptr) count = 0;
  // When the counts differ, the columns that have a partner are still moved: 5 columns and 3 hosts
  // give 3 moves and a warning.
  int n = record->column_count < count ? record->column_count : count;
  if (record->column_count != count) {
    sqlca.sqlwarn[0] = 'W';
    sqlca.sqlwarn[3] = 'W';
    sql_raise_warning(SQL_WARN_COUNT_DIFFERS);
  }
  const auto* row = reinterpret_cast<const unsigned char*>(record->current_row);
  for (int i = 0; i < n; i++) {
    const sql_column_desc& col = record->columns[i];
    sqlvar* var = &hosts[i];
    int c = col.type & 0xFF & ~SQL_TYPE_FLAGS;
    bool blob = c == SQL_BYTE || c == SQL_TEXT;
    // Stepping comes before the null test and the move, since both use the new address. Blob
    // columns are not stepped here; fetch_blob is handed the variable as it stands.
    if (array_index != 0 && !blob && var->data != nullptr && advance_element(var) != 0) {
      return sqlca.sqlcode;
    }
    if (var->data == nullptr) return sql_set_error(SQL_E_HOST_NO_DATA);
    int size = type_stored_size(c, col.length);
    // The offset is tested before it is used as a pointer: a 4-byte column at offset 10 needs a
    // tuple_size of at least 14.
    if (col.start < 0 || size <= 0 || col.start + size > record->tuple_size) {
      return sql_set_error(SQL_E_ROW_SIZE);
    }
    const unsigned char* src = row + col.start;
    int h = var->type & SQLVAR_TYPE_MASK;
    if (h == SQL_HOST_INT) h = SQL_HOST_LONG;
    column_move m{rt, exact_lengths != 0};
    int rc = 0;
    if (blob) {
      // A skipped blob leaves its host variable and its indicator untouched.
      if (skip_blobs) continue;
      if (!in(h, {SQL_BYTE, SQL_TEXT, SQL_HOST_LOCATOR, SQL_HOST_FILENAME}))
        return sql_set_error(SQL_E_BLOB_MIXED);
      const sql_runtime_ops* ops = sql_runtime_ops_get();
      if (ops->fetch_blob == nullptr) return sql_set_error(SQL_E_BLOB_MIXED);
      rc = ops->fetch_blob(record, src, size, var, &m.ind, rt);
      if (rc != 0) return sqlca.sqlcode;
      m.null = m.ind < 0;
    } else if ((c == SQL_CHAR || c == SQL_NCHAR) &&
               in(h, {SQL_CHAR, SQL_NCHAR, SQL_HOST_CHAR, SQL_HOST_FIXCHAR, SQL_HOST_STRING})) {
      rc = move_char(m, src, size, var, h);
    } else if ((c == SQL_VARCHAR || c == SQL_NVARCHAR) &&
               in(h, {SQL_VARCHAR, SQL_NVARCHAR, SQL_HOST_VARCHAR})) {
      rc = move_varchar(m, src, size, var);
    } else if (c == SQL_SMALLINT && in(h, {SQL_SMALLINT, SQL_HOST_SHORT})) {
      int16_t v = get16(src);
      memcpy(var->data, &v, sizeof v);
      // The stored NULL value is copied to the host as well; the indicator is what tells it from
      // data.
      if (v == -32768) m.ind = -1;
    } else if ((c == SQL_INTEGER || c == SQL_SERIAL || c == SQL_DATE) &&
               in(h, {SQL_INTEGER, SQL_SERIAL, SQL_DATE, SQL_HOST_LONG, SQL_HOST_DATE})) {
      int32_t v = get32(src);
      memcpy(var->data, &v, sizeof v);
      if (v == INT32_MIN) m.ind = -1;
    } else if (c == SQL_FLOAT && in(h, {SQL_FLOAT, SQL_HOST_DOUBLE})) {
      int is_null = 0;
      double d = double_load_nullable(src, &is_null);
      if (is_null) {
        // A NULL float reaches the host as bytes of 0xFF, here and in the smaller size below.
        memset(var->data, 0xFF, sizeof d);
        m.ind = -1;
      } else {
        memcpy(var->data, &d, sizeof d);
      }
    } else if (c == SQL_SMALLFLOAT && in(h, {SQL_SMALLFLOAT, SQL_HOST_FLOAT})) {
      int is_null = 0;
      float f = static_cast<float>(float_load_nullable(src, &is_null));
      if (is_null) {
        memset(var->data, 0xFF, sizeof f);
        m.ind = -1;
      } else {
        memcpy(var->data, &f, sizeof f);
      }
    } else if ((c == SQL_DECIMAL || c == SQL_MONEY) &&
               in(h, {SQL_DECIMAL, SQL_MONEY, SQL_HOST_DECIMAL, SQL_HOST_MONEY})) {
      decimal_value d;
      // A packed number that cannot be read is reported as a bad row, before the host variable is
      // written.
      if (decimal_load_packed(src, size, &d) != 0) return sql_set_error(SQL_E_ROW_SIZE);
      memcpy(var->data, &d, sizeof d);
      if (d.sign == DECIMAL_SIGN_NULL) m.ind = -1;
    } else if (c == SQL_DATE && h == SQL_HOST_FIXCHAR && move_date_text(m, src, var)) {
    } else {
      // Also reached by a DATE for which move_date_text answered false; when it answers true, the
      // text is already in place and the branch above has nothing left to do.
      rc = move_generic(m, src, size, col, var);
    }
    if (rc != 0) return sqlca.sqlcode;
    // A positive ind means a cut value: the row goes on with a warning, and the indicator receives
    // the full length.
    if (m.ind > 0) {
      sqlca.sqlwarn[0] = 'W';
      sqlca.sqlwarn[1] = 'W';
      sql_raise_warning(SQL_WARN_TRUNCATED);
    }
    if (var->indicator != nullptr) {
      *var->indicator = m.ind;
    } else if (var->ind_data != nullptr) {
      if (sql_write_indicator(m.ind, var->ind_type, var->ind_data, var->ind_length) != 0) {
        return sqlca.sqlcode;
      }
    } else if (m.ind < 0 && indicator_required) {
      return sql_set_error(SQL_E_NULL_NO_INDICATOR);
    }
  }
  // With the connection's ANSI flag set, a count mismatch becomes an error, but after the common
  // columns have been moved.
  if (record->column_count != count && rt != nullptr && rt->current != nullptr &&
      rt->current->db_flags[CONN_FLAG_ANSI]) {
    return sql_set_error(SQL_E_HOST_COUNT);
  }
  return sqlca.sqlcode;
}
