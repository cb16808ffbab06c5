// Fetching BYTE and TEXT values: one row's column into a locator or a
// file (messages 4 and 38, then the chunks of reply 39), the fetch array's
// pass over all buffered rows (92, 38 per value, the chunks of every
// value), and the entry that puts the fetch into the runtime's table.
// Chunk lengths come from the server and are checked before they size a
// read; a value that does not fit is skipped to its end so that the reply
// stays in step.
#include <string.h>

#include "base/types/typed_value.h"
#include "sql/blob_files.h"
#include "sql/blob_internal.h"
#include "sql/blob_locator.h"
#include "sql/dbapicode.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "sql/sql_errors.h"

namespace {

const blob_wire_ops& wire() { return *blob_wire_get(); }

enum receive_result { RECEIVED = 0, CUT = 1, WRITE_FAILED = 2, STREAM_FAILED = -1 };

int32_t desc_size(const blob_desc& d) { return d.body[2]; }
bool desc_null(const blob_desc& d) { return (d.flags[1] & BLOB_NULL_BIT) != 0; }

// Prepares a locator for a value whose descriptor the row carried.
void prepare(blob_locator* loc, const blob_desc& d, int sql_type) {
  loc->null_word = desc_null(d) ? -1 : 0;
  loc->value_size = 0;
  loc->sql_type = static_cast<unsigned>(sql_type);
  if (d.flags[1] & 0x10) loc->flags |= LOC_SERVER_FLAG;
  else loc->flags &= ~static_cast<unsigned>(LOC_SERVER_FLAG);
}

// The SQL type of the BYTE or TEXT column at these row bytes.
int column_type(const sql_stmt* record, const unsigned char* column, int fallback) {
  if (record != nullptr && record->columns != nullptr && record->current_row != nullptr) {
    long offset = reinterpret_cast<const char*>(column) - record->current_row;
    for (int i = 0; i < record->column_count; i++) {
      int t = record->columns[i].type & 0xFF & ~SQL_TYPE_FLAGS;
      if (record->columns[i].start == offset && (t == SQL_BYTE || t == SQL_TEXT)) return t;
    }
  }
  return fallback == SQL_TEXT ? SQL_TEXT : SQL_BYTE;
}

// Writes bytes to the locator, growing its size by what is written.
int write_piece(blob_locator* loc, const char* data, int n) {
  if (n <= 0) return 0;
  if (loc->value_size != -1) loc->value_size += n;
  int rc = blob_do_write(loc, data, n);
  if (rc != 0 && loc->value_size != -1) loc->value_size -= n;
  return rc;
}

// Reads one value's chunks up to its 0-byte chunk into the locator.  A
// failed write skips the rest of the value; *code then holds its number.
receive_result receive_value(blob_locator* loc, sql_runtime* rt, int* code) {
  bool text = loc->sql_type == SQL_TEXT;
  bool translate = text && sql_translation_on();
  bool convert = text && !translate && blob_text_converts(0);
  unsigned char carry[BLOB_CARRY_MAX];
  int carried = 0;
  int failure = 0;
  char* piece = rt->blob_send_buffer;
  for (;;) {
    int msg = 0;
    blob_get16(rt, &msg);
    if (msg != BLOB_MSG_CHUNK) {
      wire().reply_tail(msg, rt);
      if (sqlca.sqlcode >= 0) wire().protocol_error(rt);
      return STREAM_FAILED;
    }
    int len = 0;
    if (blob_get16(rt, &len) != 0 || len < 0) {
      wire().protocol_error(rt);
      return STREAM_FAILED;
    }
    if (len == 0) break;
    int left = len;
    while (left > 0) {
      int n = left < RT_BLOB_BUFFER_SIZE ? left : RT_BLOB_BUFFER_SIZE;
      if (wire().get(rt, piece, n) != 0) {
        wire().protocol_error(rt);
        return STREAM_FAILED;
      }
      left -= n;
      if (failure != 0) continue;
      int rc = 0;
      if (translate) {
        // A translation file that cannot be loaded fails the value.
        rc = sql_translate_to_client()(piece, rt->conv_buffer, n) != 0
                 ? DBAPICODE_E_NOFILE
                 : write_piece(loc, rt->conv_buffer, n);
      } else if (convert) {
        int out =
            blob_convert_chunk(0, carry, &carried, piece, n, rt->conv_buffer, RT_CONV_BUFFER_SIZE);
        rc = out < 0 ? out : write_piece(loc, rt->conv_buffer, out);
      } else {
        rc = write_piece(loc, piece, n);
      }
      if (rc != 0) failure = rc;
    }
    unsigned char pad = 0;
    if ((len & 1) && wire().get(rt, &pad, 1) != 0) {
      wire().protocol_error(rt);
      return STREAM_FAILED;
    }
  }
  // Bytes of a character the value ended inside are kept as they came.
  if (failure == 0 && carried > 0)
    failure = write_piece(loc, reinterpret_cast<char*>(carry), carried);
  if (failure == 0) return RECEIVED;
  *code = failure;
  return failure == BLOB_E_ROOM ? CUT : WRITE_FAILED;
}

// The end of a reply: any number of 10 (the server closed the cursor),
// then 12, or error replies and 12.
void end_reply(sql_runtime* rt, sql_stmt* record) {
  int code = 0;
  blob_get16(rt, &code);
  while (code == 10) {
    if (record != nullptr) record->open_options |= STMT_OPEN_SERVER_CLOSED;
    blob_get16(rt, &code);
  }
  wire().reply_tail(code, rt);
}

// Fetches one value; file_host: the locator stands for a 116 host
// variable, whose NULL leaves no file.
int fetch_one(const unsigned char* column, int column_length, blob_locator* loc, short* indicator,
              int sql_type, sql_runtime* rt, sql_stmt* record, bool file_host) {
  if (column_length != BLOB_DESC_WIRE_SIZE || column == nullptr) {
    wire().protocol_error(rt);
    return sqlca.sqlcode;
  }
  blob_desc d;
  blob_desc_from_wire(column, &d);
  prepare(loc, d, sql_type);
  if (desc_null(d)) {
    *indicator = -1;
    if (loc->location == LOC_FILE_NAME && !file_host) {
      // A NULL leaves an empty file behind.
      if (blob_do_open(loc, LOC_MODE_WRITE, 0) != 0) return blob_report(loc->status), sqlca.sqlcode;
      if (blob_do_close(loc) != 0) return blob_report(loc->status), sqlca.sqlcode;
      loc->null_word = -1;
    }
    return 0;
  }
  int size = desc_size(d);
  if (blob_do_open(loc, LOC_MODE_WRITE, size) != 0) {
    blob_report(loc->status);
    return sqlca.sqlcode;
  }
  loc->value_size = 0;
  if (blob_alloc_buffers(rt) != 0) {
    blob_do_close(loc);
    return sqlca.sqlcode;
  }
  int server_id = record != nullptr ? record->server_id : -1;
  if (blob_put16(rt, 4) != 0 || blob_put16(rt, server_id) != 0 ||
      blob_put16(rt, BLOB_MSG_FETCH) != 0 || wire().put(rt, column, BLOB_DESC_WIRE_SIZE) != 0 ||
      wire().end_request(rt) != 0) {
    blob_do_close(loc);
    return sqlca.sqlcode;
  }
  int code = 0;
  receive_result r = receive_value(loc, rt, &code);
  if (r == STREAM_FAILED) {
    blob_do_close(loc);
    return sqlca.sqlcode;
  }
  int needed = loc->null_word;
  int close_rc = blob_do_close(loc);
  end_reply(rt, record);
  if (sqlca.sqlcode < 0) return sqlca.sqlcode;
  if (r == WRITE_FAILED) {
    blob_set_secondary(0);
    blob_report(code);
    return sqlca.sqlcode;
  }
  if (close_rc != 0) {
    blob_report(close_rc);
    return sqlca.sqlcode;
  }
  if (r == CUT) {
    *indicator = 1;
    // The NULL word tells the program how much room the value needed.
    loc->null_word = size > needed ? size : needed;
    return 0;
  }
  *indicator = 0;
  return 0;
}

// The host entries of a fetch array.
int host_entries(const sql_host_list* outputs, sqlda* descriptor, sqlvar** entries) {
  if (descriptor != nullptr) {
    *entries = descriptor->entries;
    return descriptor->count;
  }
  if (outputs == nullptr) {
    *entries = nullptr;
    return 0;
  }
  *entries = outputs->entries;
  return outputs->count;
}

bool is_blob_column(const sql_column_desc& c) {
  int t = c.type & 0xFF & ~SQL_TYPE_FLAGS;
  return t == SQL_BYTE || t == SQL_TEXT;
}

// Row r's descriptor of column c, when the row lies in the fetch buffer.
bool row_desc(const sql_stmt* record, int r, const sql_column_desc& c, blob_desc* d,
              const unsigned char** raw) {
  if (record->fetch_buffer == nullptr || record->tuple_size <= 0 || r < 0) return false;
  long row = static_cast<long>(r) * record->tuple_size;
  if (c.start < 0 || c.start + BLOB_DESC_WIRE_SIZE > record->tuple_size) return false;
  if (record->fetch_buffer_size > 0 && row + record->tuple_size > record->fetch_buffer_size)
    return false;
  *raw = reinterpret_cast<const unsigned char*>(record->fetch_buffer + row + c.start);
  blob_desc_from_wire(*raw, d);
  return true;
}

// Calls visit(row, column index, column, descriptor, raw descriptor) for
// each BYTE or TEXT column among the first n of each of the first rows
// rows, row by row, skipping descriptors outside the fetch buffer.  A visit
// that returns true stops the walk, and the walk returns true.
template <typename Visit>
bool walk_blob_columns(const sql_stmt* record, int rows, int n, Visit visit) {
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < n; c++) {
      const sql_column_desc& col = record->columns[c];
      if (!is_blob_column(col)) continue;
      blob_desc d;
      const unsigned char* raw = nullptr;
      if (!row_desc(record, r, col, &d, &raw)) continue;
      if (visit(r, c, col, d, raw)) return true;
    }
  }
  return false;
}

blob_locator* element(sqlvar* var, int r, int array_flag) {
  return reinterpret_cast<blob_locator*>(var->data) + (array_flag ? r : 0);
}

int store_indicator(sqlvar* var, int r, short value) {
  if (var->indicator != nullptr) {
    var->indicator[r] = value;
    return 1;
  }
  if (var->ind_data != nullptr) {
    int len = sql_host_length(var->ind_type, var->ind_length);
    if (len <= 0) return sql_set_error(SQL_E_NO_WIDTH), -1;
    if (sql_write_indicator(value, var->ind_type, var->ind_data + static_cast<long>(len) * r,
                            var->ind_length) != 0) {
      return -1;
    }
    return 1;
  }
  return 0;
}

int locator_type(const sqlvar& v) {
  int h = v.type & SQLVAR_TYPE_MASK;
  return h == SQL_HOST_LOCATOR || h == SQL_BYTE || h == SQL_TEXT ? 1
         : h == SQL_HOST_FILENAME                                ? 2
                                                                 : 0;
}

int fetch_blob_op(sql_stmt* record, const unsigned char* column, int length, sqlvar* host,
                  short* indicator, sql_runtime* rt) {
  if (host == nullptr || host->data == nullptr) return sql_set_error(SQL_E_HOST_NO_DATA);
  int h = host->type & SQLVAR_TYPE_MASK;
  auto* loc = reinterpret_cast<blob_locator*>(host->data);
  int fallback = h == SQL_HOST_FILENAME
                     ? SQL_BYTE
                     : static_cast<int>(h == SQL_HOST_LOCATOR ? loc->sql_type : h);
  int type = column_type(record, column, fallback);
  if (h == SQL_HOST_FILENAME) {
    return blob_fetch_into_file(column, length, host->data, host->length, indicator, type, rt,
                                record);
  }
  if (h != SQL_HOST_LOCATOR && h != SQL_BYTE && h != SQL_TEXT)
    return sql_set_error(SQL_E_BLOB_MIXED);
  return fetch_one(column, length, loc, indicator, type, rt, record, false);
}

}  // namespace

extern "C" int blob_fetch_column(sql_stmt* record, const unsigned char* column, int length,
                                 sqlvar* host, short* indicator, sql_runtime* rt) {
  return fetch_blob_op(record, column, length, host, indicator, rt);
}

extern "C" int blob_fetch_into_locator(const unsigned char* column, int column_length,
                                       blob_locator* loc, short* indicator, sql_runtime* rt,
                                       sql_stmt* record) {
  if (loc == nullptr) return sql_set_error(SQL_E_HOST_NO_DATA);
  short ind = 0;
  int type = column_type(record, column, static_cast<int>(loc->sql_type));
  int rc = fetch_one(column, column_length, loc, &ind, type, rt, record, false);
  if (indicator != nullptr) *indicator = ind;
  return rc;
}

extern "C" int blob_fetch_into_file(const unsigned char* column, int column_length,
                                    const char* name, int name_length, short* indicator,
                                    int sql_type, sql_runtime* rt, sql_stmt* record) {
  if (column_length != BLOB_DESC_WIRE_SIZE || column == nullptr) {
    wire().protocol_error(rt);
    return sqlca.sqlcode;
  }
  char copy[BLOB_NAME_MAX + 1];
  if (blob_name_copy(name, name_length, copy) != 0) return sql_set_error(BLOB_E_FILE_NAME);
  blob_locator loc{};
  loc.location = LOC_FILE_NAME;
  loc.buffer = copy;
  loc.position_or_fd = -1;
  loc.sql_type = static_cast<unsigned>(sql_type);
  short ind = 0;
  int rc = fetch_one(column, column_length, &loc, &ind, sql_type, rt, record, true);
  if (indicator != nullptr) *indicator = ind;
  return rc;
}

extern "C" int blob_array_count(sql_stmt* record, const sql_host_list* outputs, int rows) {
  sqlvar* entries = nullptr;
  int count = host_entries(outputs, nullptr, &entries);
  if (record == nullptr || record->columns == nullptr) return 0;
  int n = record->column_count < count ? record->column_count : count;
  int values = 0;
  walk_blob_columns(
      record, rows, n,
      [&](int r, int c, const sql_column_desc& col, const blob_desc& d, const unsigned char*) {
        sqlvar* var = &entries[c];
        bool null = desc_null(d);
        if (var->data != nullptr && locator_type(*var) == 1) {
          prepare(element(var, r, 1), d, col.type & 0xFF & ~SQL_TYPE_FLAGS);
        }
        store_indicator(var, r, static_cast<short>(null ? -1 : 0));
        if (!null) values++;
        return false;
      });
  return values;
}

extern "C" int blob_array_request(sql_stmt* record, int rows, const sql_host_list* outputs,
                                  sqlda* descriptor, sql_runtime* rt) {
  sqlvar* entries = nullptr;
  int count = host_entries(outputs, descriptor, &entries);
  if (record == nullptr || record->columns == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  int n = record->column_count < count ? record->column_count : count;
  // Every entry is checked before anything is written.
  for (int c = 0; c < n; c++) {
    if (!is_blob_column(record->columns[c])) continue;
    if (entries[c].data == nullptr) return sql_set_error(SQL_E_HOST_NO_DATA);
    int kind = locator_type(entries[c]);
    if (kind == 2) return sql_set_error(BLOB_E_ARRAY_FILE);
    if (kind == 0) return sql_set_error(SQL_E_BLOB_MIXED);
  }
  bool failed = walk_blob_columns(
      record, rows, n,
      [&](int, int, const sql_column_desc&, const blob_desc& d, const unsigned char* raw) {
        if (desc_null(d)) return false;
        return blob_put16(rt, BLOB_MSG_FETCH) != 0 || wire().put(rt, raw, BLOB_DESC_WIRE_SIZE) != 0;
      });
  if (failed) return sqlca.sqlcode;
  if (wire().end_request(rt) != 0) return sqlca.sqlcode;
  return 0;
}

extern "C" int blob_array_read(sql_stmt* record, int rows, const sql_host_list* outputs,
                               sqlda* descriptor, int indicator_required, int array_flag,
                               sql_runtime* rt) {
  sqlvar* entries = nullptr;
  int count = host_entries(outputs, descriptor, &entries);
  if (record == nullptr || record->columns == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (blob_alloc_buffers(rt) != 0) return sqlca.sqlcode;
  int n = record->column_count < count ? record->column_count : count;
  int first_error = 0;
  bool broken = walk_blob_columns(
      record, rows, n,
      [&](int r, int c, const sql_column_desc& col, const blob_desc& d, const unsigned char*) {
        sqlvar* var = &entries[c];
        if (desc_null(d)) {
          int stored = store_indicator(var, r, -1);
          if (stored == 0 && indicator_required && first_error == 0)
            first_error = SQL_E_NULL_NO_INDICATOR;
          return false;
        }
        blob_locator* loc = element(var, r, array_flag);
        prepare(loc, d, col.type & 0xFF & ~SQL_TYPE_FLAGS);
        int code = 0;
        receive_result res;
        int open_rc = blob_do_open(loc, LOC_MODE_WRITE, desc_size(d));
        if (open_rc != 0) {
          // The value is on its way regardless: read it into nothing.
          blob_locator sink{};
          sink.location = LOC_MEMORY;
          sink.size_or_name = 0;
          sink.value_size = -1;
          sink.sql_type = SQL_BYTE;
          res = receive_value(&sink, rt, &code);
          if (res == RECEIVED || res == CUT) {
            res = open_rc == BLOB_E_ROOM ? CUT : WRITE_FAILED;
            code = open_rc;
          }
        } else {
          loc->value_size = 0;
          res = receive_value(loc, rt, &code);
          int close_rc = blob_do_close(loc);
          if (res == RECEIVED && close_rc != 0) {
            res = WRITE_FAILED;
            code = close_rc;
          }
        }
        if (res == STREAM_FAILED) return true;
        short ind = 0;
        if (res == CUT) {
          ind = 1;
          sqlca.sqlwarn[0] = 'W';
          sqlca.sqlwarn[1] = 'W';
          sql_raise_warning(SQL_WARN_TRUNCATED);
          if (desc_size(d) > loc->null_word) loc->null_word = desc_size(d);
        } else if (res == WRITE_FAILED && first_error == 0) {
          first_error = code;
        }
        if (store_indicator(var, r, ind) < 0 && first_error == 0) first_error = sqlca.sqlcode;
        return false;
      });
  if (broken) return sqlca.sqlcode;
  if (first_error != 0) {
    blob_set_secondary(0);
    blob_report(first_error);
    return sqlca.sqlcode;
  }
  return sqlca.sqlcode;
}

extern "C" int blob_array_end(sql_runtime* rt, sql_stmt* record) {
  end_reply(rt, record);
  return sqlca.sqlcode;
}

extern "C" void blob_install(void) {
  // The built-in operation table holds the blob fetch, and a table that
  // is installed without one gets it: nothing depends on the order.
  sql_runtime_ops ops = *sql_runtime_ops_get();
  ops.fetch_blob = fetch_blob_op;
  sql_runtime_set_ops(&ops);
}
