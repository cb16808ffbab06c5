// The insert cursor: PUT packs one row of host values into the stored
// column forms in the cursor's send buffer; the buffer goes to the server
// in one insert-rows message when it is full, when a row carries a BYTE or
// TEXT value (whose data follow), and on FLUSH, CLOSE and COMMIT.  A row
// that fails while it is packed is not sent: the write position stays at
// its start, so only whole rows ever leave.
//
// A cursor set to overlap (sql_put_overlap) sends a full buffer as a
// request of its own and reads its reply only just before its next send,
// or at FLUSH, CLOSE and COMMIT, so that the server stores one buffer while
// the program packs the next.  A failure of that earlier buffer is then
// reported by the next PUT or FLUSH, with sqlerrd[2] the rows the server
// took; the rows packed since are dropped, unsent.  Any other request of
// the connection reads the reply first and keeps its outcome for the
// cursor.
#include <string.h>

#include <string>

#include "base/locale_setup.h"
#include "base/types/decimal.h"
#include "base/types/typed_value.h"
#include "locale/cx_ctype.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_api.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "sql/stmt.h"

namespace {

enum { TYPE_INSERT = 6, TYPE_PROCEDURE = 56, NO_VALUES_LIMIT = 32767 };

bool ansi(sql_runtime* rt) {
  return rt->current != nullptr && rt->current->db_flags[CONN_FLAG_ANSI] != 0;
}

// Bytes a column takes in a packed row.
int column_size(int type, int length) {
  switch (type) {
    case SQL_DECIMAL:
    case SQL_MONEY:
    case SQL_DATETIME:
    case SQL_INTERVAL: return (((length >> 8) & 0xFF) + (length & 1) + 3) / 2;
    case SQL_VARCHAR:
    case SQL_NVARCHAR: return (length & 0xFF) + 1;
    default: return length;
  }
}

// The longest prefix of text (n bytes) of whole characters of the client
// locale that fits room bytes.
int whole_characters(const char* text, int n, int room) {
  if (n <= room) return n;
  cx_locale* loc = loc_client_locale();
  int used = 0;
  while (used < n) {
    int k = loc != nullptr ? cx_mblen(loc, text + used, n - used) : 1;
    if (k <= 0) k = 1;
    if (used + k > room) break;
    used += k;
  }
  return used;
}

int rows_buffered(const sql_stmt* c) {
  if (c->tuple_size <= 0 || c->fetch_buffer == nullptr || c->current_row == nullptr) return 0;
  long used = c->current_row - c->fetch_buffer;
  return used > 0 ? static_cast<int>(used / c->tuple_size) : 0;
}

// The value's NULL state: its indicator, else the host type's pattern.
bool value_null(const sqlvar& v) {
  if (v.indicator != nullptr) return *v.indicator < 0;
  if (v.ind_data != nullptr) {
    short held = 0;
    if (sql_read_indicator(v.ind_type, v.ind_data, v.ind_length, &held) == 0) return held < 0;
  }
  return v.data == nullptr || sql_hostvar_is_null(v.type & SQLVAR_TYPE_MASK, v.data) != 0;
}

int host_type_of(const sqlvar& v) {
  int t = v.type & SQLVAR_TYPE_MASK;
  if (t < SQL_HOST_CHAR) t = sql_sqltype_to_ctype(t);
  if (t == SQL_HOST_INT) t = SQL_HOST_LONG;
  return t;
}

int text_length(const sqlvar& v, int h) {
  if (h == SQL_HOST_FIXCHAR) return v.length > 0 ? v.length : 0;
  size_t room = v.length > 0 ? static_cast<size_t>(v.length) : 65535;
  return static_cast<int>(strnlen(v.data, room));
}

void put_be(unsigned char* d, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) d[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

extern "C" int sql_put_flush_error(sql_stmt* c, int code, sql_runtime* rt);
extern "C" int sql_put_pack_value(sql_stmt* c, const sqlvar* v, unsigned char* dest, int type,
                                  int length, sql_runtime* rt);

namespace {

sql_conn* unanswered_conn(const sql_stmt* c, sql_runtime* rt) {
  sql_conn* k = rt != nullptr ? rt->current : nullptr;
  return k != nullptr && k->unanswered == c ? k : nullptr;
}

// Reads the reply to the cursor's unanswered buffer into sqlca.
void read_unanswered(sql_conn* k, sql_stmt* c, sql_runtime* rt) {
  k->unanswered = nullptr;
  rt->reply_pending = 1;
  sqli_read_reply(c, SQLI_REPLY_SENT, rt);
}

// The outcome of the cursor's last sent buffer, if it is still to be
// reported: 0 with the rows the server took in *taken, or sqlcode (< 0)
// with sqlerrd[2] the rows taken; the buffered rows are then dropped.
int settle_own(sql_stmt* c, sql_runtime* rt, int* taken) {
  *taken = 0;
  if (c->put_kept) {
    c->put_kept = 0;
    *taken = c->put_kept_rows;
    if (c->put_kept_code >= 0) return 0;
    c->put_dropped = rows_buffered(c);
    sql_insert_drop_rows(c);
    sql_set_error_text(c->put_kept_code, c->put_kept_isam, c->put_kept_errm);
    sqlca.sqlerrd[2] = c->put_kept_rows;
    return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
  }
  sql_conn* k = unanswered_conn(c, rt);
  if (k == nullptr) return 0;
  sqlca.sqlerrd[2] = 0;
  read_unanswered(k, c, rt);
  *taken = sqlca.sqlerrd[2];
  if (sqlca.sqlcode >= 0) return 0;
  c->put_dropped = rows_buffered(c);
  sql_insert_drop_rows(c);
  return sqlca.sqlcode;
}

// Sends the buffer as a request of its own, its reply left unread.
int send_unanswered(sql_stmt* c, sql_runtime* rt) {
  if (sql_send_insert_rows(c, rt) != 0) return sqlca.sqlcode;
  if (sqli_end_request(rt) != 0) {
    sqli_protocol_error(rt);
    return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
  }
  rt->reply_pending = 0;
  rt->current->unanswered = c;
  return 0;
}

}  // namespace

extern "C" void sql_insert_settle_aside(sql_runtime* rt) {
  sql_conn* k = rt != nullptr ? rt->current : nullptr;
  if (k == nullptr || k->unanswered == nullptr || k->unanswered_hold) return;
  sql_stmt* c = k->unanswered;
  // The caller's outcome stays: only the cursor learns the reply's.
  struct sqlca saved = sqlca;
  int saved_code = sql_thread_block_get()->sqlcode;
  char saved_state[SQLSTATE_SIZE];
  memcpy(saved_state, sql_thread_block_get()->sqlstate, sizeof saved_state);
  sqlca.sqlcode = 0;
  sqlca.sqlerrd[2] = 0;
  sqlca.sqlerrm[0] = '\0';
  read_unanswered(k, c, rt);
  int rows = c->put_kept ? c->put_kept_rows : 0;
  if (!c->put_kept || c->put_kept_code >= 0) {
    c->put_kept = 1;
    c->put_kept_code = sqlca.sqlcode;
    c->put_kept_isam = sqlca.sqlerrd[1];
    c->put_kept_rows = rows + sqlca.sqlerrd[2];
    memcpy(c->put_kept_errm, sqlca.sqlerrm, sizeof c->put_kept_errm);
    c->put_kept_errm[sizeof c->put_kept_errm - 1] = '\0';
  }
  sqlca = saved;
  sql_thread_block_get()->sqlcode = saved_code;
  memcpy(sql_thread_block_get()->sqlstate, saved_state, sizeof saved_state);
}

extern "C" void sql_insert_forget(sql_stmt* c) {
  sql_runtime* rt = sql_runtime_peek();
  if (unanswered_conn(c, rt) != nullptr) sql_insert_settle_aside(rt);
  c->put_kept = 0;
}

extern "C" int sql_put_overlap(sql_stmt* c, int on) {
  if (c == nullptr) return -1;
  c->put_overlap = on != 0 ? 1 : 0;
  return 0;
}

extern "C" int sql_insert_rows_waiting(const sql_stmt* c) {
  if (c == nullptr) return 0;
  if (c->put_kept || unanswered_conn(c, sql_runtime_peek()) != nullptr) return 1;
  if (c->tuple_size > 0) return c->current_row != nullptr && c->current_row != c->fetch_buffer;
  return c->rows_in_buffer > 0;
}

extern "C" int sql_insert_flush_rows(sql_stmt* c, sql_runtime* rt) {
  int taken = 0;
  if (settle_own(c, rt, &taken) < 0) return sqlca.sqlcode;
  bool waiting = c->tuple_size > 0 ? c->current_row != nullptr && c->current_row != c->fetch_buffer
                                   : c->rows_in_buffer > 0;
  if (waiting) {
    sqlca.sqlerrd[2] = 0;
    if (sql_send_insert_rows(c, rt) == 0) sqli_read_reply(c, 0, rt);
  }
  sqlca.sqlerrd[2] = (waiting ? sqlca.sqlerrd[2] : 0) + taken;
  return sqlca.sqlcode;
}

extern "C" void sql_insert_drop_rows(sql_stmt* c) {
  sql_insert_forget(c);  // a reply not yet reported goes with the rows
  c->current_row = c->fetch_buffer;
  c->rows_in_buffer =
      static_cast<short>(c->tuple_size > 0 ? c->fetch_buffer_size / c->tuple_size : 0);
}

extern "C" int sql_put_flush_error(sql_stmt* c, int code, sql_runtime* rt) {
  int rows = rows_buffered(c);
  int taken = 0;
  if (settle_own(c, rt, &taken) < 0) {
    c->put_dropped++;  // the row of this PUT, never packed
    return sqlca.sqlcode;
  }
  if (rows > 0) {
    sqlca.sqlerrd[2] = 0;
    if (sql_send_insert_rows(c, rt) == 0) sqli_read_reply(c, 0, rt);
    if (sqlca.sqlcode < 0) sqlca.sqlerrd[2] += taken;
  }
  if (sqlca.sqlcode >= 0) {
    sql_set_error(code);
    sqlca.sqlerrd[2] = rows + taken;
  }
  return sqlca.sqlcode;
}

extern "C" int sql_put_pack_value(sql_stmt* c, const sqlvar* v, unsigned char* dest, int type,
                                  int length, sql_runtime* rt) {
  int h = host_type_of(*v);
  bool is_null = value_null(*v);
  int natural = sql_ctype_to_sqltype(h);
  int size = column_size(type, length);
  int code = 0;
  if ((type == SQL_CHAR || type == SQL_NCHAR) && (natural == SQL_CHAR || natural == SQL_NCHAR)) {
    if (is_null) {
      dest[0] = 0;
      memset(dest + 1, ' ', static_cast<size_t>(size > 1 ? size - 1 : 0));
      return 0;
    }
    int n = text_length(*v, h);
    int keep = whole_characters(v->data, n, size);
    if (keep < n && ansi(rt)) {
      code = SQL_E_TOO_LONG_ANSI;
    } else {
      memcpy(dest, v->data, static_cast<size_t>(keep));
      memset(dest + keep, ' ', static_cast<size_t>(size - keep));
      return 0;
    }
  } else if ((type == SQL_VARCHAR || type == SQL_NVARCHAR) &&
             (natural == SQL_CHAR || natural == SQL_NCHAR || natural == SQL_VARCHAR ||
              natural == SQL_NVARCHAR)) {
    if (is_null) {
      dest[0] = 1;
      memset(dest + 1, 0, static_cast<size_t>(size - 1));
      return 0;
    }
    int n = text_length(*v, h);
    int keep = whole_characters(v->data, n, length & 0xFF);
    if (keep < n && ansi(rt)) {
      code = SQL_E_TOO_LONG_ANSI;
    } else {
      memset(dest, 0, static_cast<size_t>(size));
      dest[0] = static_cast<unsigned char>(keep);
      memcpy(dest + 1, v->data, static_cast<size_t>(keep));
      return 0;
    }
  } else if (natural == type && (type == SQL_SMALLINT || type == SQL_INTEGER ||
                                 type == SQL_SERIAL || type == SQL_DATE)) {
    int32_t value = 0;
    if (h == SQL_HOST_SHORT) {
      int16_t s = 0;
      memcpy(&s, v->data, sizeof s);
      value = s;
    } else if (!is_null) {
      memcpy(&value, v->data, sizeof value);
    }
    if (type == SQL_SMALLINT) {
      if (!is_null && (value < -32767 || value > 32767)) {
        code = VAL_E_SMALLINT;
      } else {
        put_be(dest, is_null ? 0x8000u : static_cast<uint32_t>(value) & 0xFFFF, 2);
        return 0;
      }
    } else {
      put_be(dest, is_null ? 0x80000000u : static_cast<uint32_t>(value), 4);
      return 0;
    }
  } else if ((type == SQL_DECIMAL || type == SQL_MONEY) &&
             (natural == SQL_DECIMAL || natural == SQL_MONEY)) {
    typed_value tv;
    value_init(&tv, type);
    if (is_null) {
      value_set_null(type, &tv.v);
      tv.indicator = -1;
    } else {
      memcpy(&tv.v.dec, v->data, sizeof(decimal_value));
      if (tv.v.dec.count < 0 || tv.v.dec.count > 16) {
        code = SQL_E_NOT_CONVERTIBLE;
      } else if (decimal_fit_qualifier(&tv.v.dec, length) != 0) {
        code = SQL_E_DECIMAL_FIT;
      }
    }
    if (code == 0) {
      int rc = value_to_stored(&tv, dest, type, length);
      if (rc == 0) return 0;
      code = rc;
    }
  } else {
    typed_value tv;
    sqlvar copy = *v;
    if (is_null && copy.indicator == nullptr) {
      static short minus_one = -1;
      copy.indicator = &minus_one;
    }
    if (sql_sqlvar_to_value(&copy, &tv) != 0) {
      code = SQL_E_NOT_CONVERTIBLE;
    } else {
      int rc = value_to_stored(&tv, dest, type, length);
      if (rc == 0) return 0;
      code = rc;
    }
  }
  sql_put_flush_error(c, code, rt);
  return -1;
}

namespace {

// The large values of a row: locators and files after the row is sent.
int send_blobs(int n, const sqlvar* values, sql_runtime* rt) {
  for (int i = 0; i < n; i++) {
    const sqlvar& v = values[i];
    // A described BYTE or TEXT entry (SQL type 11 or 12) holds a locator.
    int h = host_type_of(v);
    if (h != SQL_HOST_LOCATOR && h != SQL_HOST_FILENAME) continue;
    if (v.indicator != nullptr && *v.indicator < 0) continue;
    if (v.data == nullptr || sql_hostvar_is_null(h, v.data)) continue;
    int rc = blob_alloc_buffers(rt);
    if (rc != 0) return rc;
    if (h == SQL_HOST_LOCATOR) {
      rc = blob_send_locator(reinterpret_cast<blob_locator*>(v.data), rt);
    } else {
      rc = blob_send_file(v.data, static_cast<int>(strnlen(v.data, v.length > 0 ? v.length : 0)), h,
                          rt);
    }
    if (rc != 0) return rc < 0 ? rc : sqlca.sqlcode;
  }
  return 0;
}

// Sends the full buffer (and the large values of its last row) and reads
// the reply: sqlcode.
int send_row_buffer(sql_stmt* c, int count, sqlvar* values, int large, sql_runtime* rt) {
  if (sql_send_insert_rows(c, rt) != 0) return sqlca.sqlcode;
  if (large > 0) {
    int rc = send_blobs(count, values, rt);
    if (rc != 0) {
      sqli_read_reply(c, 0, rt);
      if (rt->current != nullptr) {
        sql_clear_sqlca(rt);
        sql_put_flush_error(c, rc, rt);
      }
      return sqlca.sqlcode;
    }
  }
  sqli_read_reply(c, 0, rt);
  return sqlca.sqlcode;
}

}  // namespace

extern "C" int sql_put_pack_row(sql_stmt* c, int n, sqlvar* values, sql_runtime* rt) {
  if (c->fetch_buffer == nullptr || c->current_row == nullptr || c->columns == nullptr) {
    return sql_set_error(SQL_E_NO_RECORD);
  }
  long used = c->current_row - c->fetch_buffer;
  if (used < 0 || used + c->tuple_size > c->fetch_buffer_size) {
    return sql_set_error(SQLI_E_PROTOCOL);
  }
  auto* row = reinterpret_cast<unsigned char*>(c->current_row);
  int offset = 0;
  int large = 0;
  int count = n < c->column_count ? n : c->column_count;
  for (int i = 0; i < count; i++) {
    const sqlvar& v = values[i];
    const sql_column_desc& col = c->columns[i];
    int size = column_size(col.type, col.length);
    if (size <= 0 || offset + size > c->tuple_size)
      return sql_put_flush_error(c, SQLI_E_PROTOCOL, rt);
    bool neg = v.indicator != nullptr && *v.indicator < 0;
    if (v.data == nullptr && !neg) return sql_put_flush_error(c, SQL_E_PUT_NULL_DATA, rt);
    int h = host_type_of(v);
    unsigned char* dest = row + offset;
    if (h == SQL_HOST_LOCATOR || h == SQL_HOST_FILENAME) {
      blob_desc d{};
      bool is_null = neg || v.data == nullptr || sql_hostvar_is_null(h, v.data) != 0;
      if (is_null) d.flags[1] = BLOB_NULL_BIT;
      else large++;
      if (!is_null && h == SQL_HOST_LOCATOR &&
          (reinterpret_cast<const blob_locator*>(v.data)->flags & LOC_SERVER_FLAG)) {
        d.flags[1] = 0x10;
      }
      if (size < BLOB_DESC_WIRE_SIZE) return sql_put_flush_error(c, SQLI_E_PROTOCOL, rt);
      blob_desc_to_wire(&d, dest);
    } else if (sql_put_pack_value(c, &v, dest, col.type, col.length, rt) != 0) {
      // The row is lost; the buffered rows before it went out.
      return sqlca.sqlcode;
    }
    offset += size;
  }
  c->current_row += c->tuple_size;
  c->rows_in_buffer--;
  if (c->rows_in_buffer <= 0 || large > 0) {
    int taken = 0;
    if (settle_own(c, rt, &taken) < 0) return sqlca.sqlcode;
    if (large == 0 && c->put_overlap && rt->current != nullptr) {
      if (send_unanswered(c, rt) == 0) sqlca.sqlerrd[2] = taken;
      return sqlca.sqlcode;
    }
    sqlca.sqlerrd[2] = 0;
    int rc = send_row_buffer(c, count, values, large, rt);
    sqlca.sqlerrd[2] += taken;
    return rc;
  }
  return sqlca.sqlcode;
}

namespace {

// The statement's start for the cursor's own PUT or FLUSH: the reply to
// its unanswered buffer is left for it to read.
int clear_for_own(sql_stmt* c, sql_runtime* rt) {
  sql_conn* k = c != nullptr ? unanswered_conn(c, rt) : nullptr;
  if (k != nullptr) k->unanswered_hold = 1;
  int rc = sql_clear_sqlca(rt);
  if (k != nullptr && rt->current == k) k->unanswered_hold = 0;
  return rc;
}

}  // namespace

extern "C" int sql_put_values(sql_stmt* c, sqlda* values, sql_runtime* rt) {
  if (c != nullptr) c->put_dropped = 0;
  if (clear_for_own(c, rt) != 0) return sqlca.sqlcode;
  sqlca.sqlerrd[2] = 0;
  if (c == nullptr) return sql_set_error(SQL_E_PUT_NO_CURSOR);
  if (c->lost) return sql_lost_record(c);
  if (!(c->flags & STMT_OPEN)) return sql_set_error(SQL_E_PUT_NOT_OPEN);
  if (c->type != TYPE_INSERT && c->type != TYPE_PROCEDURE)
    return sql_set_error(SQL_E_NO_ROWS_STATEMENT);
  int n = c->input_count;
  sqlvar* entries = c->input_list;
  if (values != nullptr && values->count > 0) {
    n = values->count;
    entries = values->entries;
  }
  if (c->tuple_size == 0) {
    c->rows_in_buffer++;
    if (c->rows_in_buffer >= NO_VALUES_LIMIT) sql_insert_flush_rows(c, rt);
    return sqlca.sqlcode;
  }
  if (n <= 0 || entries == nullptr) return sql_put_flush_error(c, SQL_E_PUT_NO_VALUES, rt);
  // A reply read by another request is reported first.
  int taken = 0;
  if (c->put_kept && settle_own(c, rt, &taken) < 0) {
    c->put_dropped++;  // the row of this PUT, never packed
    return sqlca.sqlcode;
  }
  sql_put_pack_row(c, n, entries, rt);
  sqlca.sqlerrd[2] += taken;
  return sqlca.sqlcode;
}

extern "C" int sql_put(sql_stmt* c, sqlda* values, const char* desc_name) {
  SqlEntry entry;
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode != 0 ? sqlca.sqlcode : -1;
  if (desc_name != nullptr) {
    values = sql_find_descriptor(desc_name);
    if (values == nullptr) {
      sql_clear_sqlca(rt);
      return sql_set_error(SQL_E_NO_DESCRIPTOR);
    }
  }
  return sql_put_values(c, values, rt);
}

extern "C" int sql_flush(sql_stmt* c) {
  SqlEntry entry;
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode != 0 ? sqlca.sqlcode : -1;
  if (c != nullptr) c->put_dropped = 0;
  if (clear_for_own(c, rt) != 0) return sqlca.sqlcode;
  sqlca.sqlerrd[2] = 0;
  if (c != nullptr && c->lost) return sql_lost_record(c);
  if (c == nullptr || (c->text == nullptr && !(c->flags & STMT_PREPARED))) {
    return sql_set_error(SQL_E_NO_RECORD);
  }
  if (!(c->flags & STMT_OPEN)) return sql_set_error(SQL_E_FLUSH_NOT_OPEN);
  if (c->server_id < 0) return sqlca.sqlcode;
  if (c->type != TYPE_INSERT) return sql_set_error(SQL_E_FLUSH_NOT_INSERT);
  if (sql_insert_rows_waiting(c)) sql_insert_flush_rows(c, rt);
  return sqlca.sqlcode;
}

extern "C" int sql_put_settle(sql_stmt* c) {
  SqlEntry entry;
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode != 0 ? sqlca.sqlcode : -1;
  if (c != nullptr) c->put_dropped = 0;
  if (clear_for_own(c, rt) != 0) return sqlca.sqlcode;
  sqlca.sqlerrd[2] = 0;
  if (c == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (c->lost) return sql_lost_record(c);
  int taken = 0;
  if (settle_own(c, rt, &taken) < 0) return sqlca.sqlcode;
  sqlca.sqlerrd[2] = taken;
  return sqlca.sqlcode;
}

extern "C" int sql_put_dropped(const sql_stmt* c) { return c != nullptr ? c->put_dropped : 0; }
