// Sending BYTE and TEXT values: the blob inputs (message 41) that follow
// the bind values, each value as chunks (message 39) of at most 1024 bytes
// with a flush after every full chunk, the abort (message 40) of a value
// that cannot be completed, the code-set conversion of TEXT chunks, and the
// insert-rows message of an insert cursor.
#include <string.h>

#include "base/loc_backend.h"
#include "base/thread_block.h"
#include "base/locale_setup.h"
#include "base/types/typed_value.h"
#include "sql/blob_files.h"
#include "sql/blob_internal.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "sql/sql_errors.h"

namespace {

// Streams bound BYTE and TEXT values to the server and sends the buffered rows of an insert
// cursor. sql_send_blob_inputs counts the values that have something to send, puts that count, and
// hands them in order to blob_send_locator or blob_send_file. Both read pieces into the runtime's
// send buffer, so blob_alloc_buffers must succeed first, and both frame them with put_chunk until
// an empty chunk closes the value. Bytes leave through the table that wire() looks up anew on each
// call, so a table installed later takes effect at once. Failures travel back as sqlca.sqlcode.
const blob_wire_ops& wire() { return *blob_wire_get(); }

// Message 40: the server discards the value.
void abort_value(sql_runtime* rt) { blob_put16(rt, BLOB_MSG_ABORT); }

// One chunk: code 39, length, the bytes and a pad byte when n is odd; a
// flush after a full chunk so that the next starts in a fresh buffer.
int put_chunk(sql_runtime* rt, const char* data, int n) {
  // The length field holds the data length without the pad byte: 5 bytes go out as 0, 39, 0, 5,
  // the data and one zero, while a full chunk of 1024 has the length bytes 4, 0.
  unsigned char head[4] = {0, BLOB_MSG_CHUNK, static_cast<unsigned char>((n >> 8) & 0xFF),
                           static_cast<unsigned char>(n & 0xFF)};
  if (wire().put(rt, head, 4) != 0) return -1;
  if (n > 0 && wire().put(rt, data, n) != 0) return -1;
  if (n & 1) {
    const unsigned char pad = 0;
    if (wire().put(rt, &pad, 1) != 0) return -1;
  }
  if (n == BLOB_CHUNK_MAX && wire().flush(rt) != 0) return -1;
  return 0;
}

// Chunks of at most 1024 bytes out of a longer run (converted text).
int put_run(sql_runtime* rt, const char* data, int n) {
  // A run of 2500 bytes becomes chunks of 1024, 1024 and 452. An empty run puts nothing, which
  // matters because a chunk of length 0 would end the value early; that happens when a read yields
  // nothing but part of a character.
  while (n > 0) {
    int piece = n < BLOB_CHUNK_MAX ? n : BLOB_CHUNK_MAX;
    if (put_chunk(rt, data, piece) != 0) return -1;
    data += piece;
    n -= piece;
  }
  return 0;
}

// Reads, converts or translates and sends a locator's value; returns 0,
// or the error number of a failed read or conversion (-454), or -1 when the
// stream failed (sqlcode set).
int stream_value(blob_locator* loc, sql_runtime* rt) {
  bool text = loc->sql_type == SQL_TEXT;
  bool translate = text && sql_translation_on();
  bool convert = text && !translate && blob_text_converts(1);
  unsigned char carry[BLOB_CARRY_MAX];
  int carried = 0;
  char* data = rt->blob_send_buffer + 4;
  for (;;) {
    // Leaves space for the carried bytes, so that carry and new data together stay within 1024
    // bytes: with 3 carried, at most 1021 are read. Without conversion carried stays 0.
    int room = BLOB_CHUNK_MAX - carried;
    int got = 0;
    if (blob_do_read(loc, data, room, &got) != 0) return BLOB_E_CB_READ;
    if (got == 0) {
      if (carried > 0) return BLOB_E_CB_READ;  // the value ends inside a character
      return put_chunk(rt, data, 0) == 0 ? 0 : -1;
    }
    if (translate) {
      // Translation keeps the length, so the got bytes read are also the number sent.
      if (sql_translate_to_server()(data, rt->conv_buffer, got) != 0) return BLOB_E_CB_READ;
      if (put_run(rt, rt->conv_buffer, got) != 0) return -1;
    } else if (convert) {
      int n =
          blob_convert_chunk(1, carry, &carried, data, got, rt->conv_buffer, RT_CONV_BUFFER_SIZE);
      if (n < 0) return BLOB_E_CB_READ;
      if (put_run(rt, rt->conv_buffer, n) != 0) return -1;
    } else if (put_chunk(rt, data, got) != 0) {
      return -1;
    }
  }
}

// A direct indicator pointer wins over the typed indicator data. An indicator that is missing or
// cannot be read counts as not NULL, so the value is still sent.
bool indicator_negative(const sqlvar& v) {
  if (v.indicator != nullptr) return *v.indicator < 0;
  if (v.ind_data != nullptr) {
    short ind = 0;
    if (sql_read_indicator(v.ind_type, v.ind_data, v.ind_length, &ind) == 0) return ind < 0;
  }
  return false;
}

// What one bound value sends: 1 a locator, 2 a file name, 0 nothing.
int host_kind(const sqlvar& v) {
  int t = v.type & SQLVAR_TYPE_MASK;
  if (v.data == nullptr || indicator_negative(v)) return 0;
  if (t == SQL_HOST_LOCATOR)
    return reinterpret_cast<const blob_locator*>(v.data)->null_word != -1 ? 1 : 0;
  if (t == SQL_HOST_FILENAME) return v.data[0] != '\0' ? 2 : 0;
  return 0;
}

// The counterpart of host_kind for typed values. The file-name type is compared before the type is
// masked down to its low byte without flags; a BYTE or TEXT value's text pointer is taken as the
// address of a locator, not of the data.
int value_kind(const typed_value& v) {
  if (v.indicator < 0) return 0;
  if (v.type == SQL_HOST_FILENAME) return v.v.text.ptr != nullptr && v.v.text.len > 0 ? 2 : 0;
  int t = v.type & 0xFF & ~SQL_TYPE_FLAGS;
  if ((t == SQL_BYTE || t == SQL_TEXT) && v.v.text.ptr != nullptr && !value_is_null(&v)) {
    return reinterpret_cast<const blob_locator*>(v.v.text.ptr)->null_word != -1 ? 1 : 0;
  }
  return 0;
}

}  // namespace

// High byte first: 41 goes out as 0, 41, and a negative value as its low 16 bits.
int blob_put16(sql_runtime* rt, int value) {
  unsigned char b[2] = {static_cast<unsigned char>((value >> 8) & 0xFF),
                        static_cast<unsigned char>(value & 0xFF)};
  return wire().put(rt, b, 2);
}

// The two bytes are sign-extended, so FF FF reads as -1. A failed get fills the buffer with FF, so
// value is then -1 as well, and the return code tells the two apart.
int blob_get16(sql_runtime* rt, int* value) {
  unsigned char b[2];
  int rc = wire().get(rt, b, 2);
  *value = static_cast<short>((b[0] << 8) | b[1]);
  return rc;
}

// Works in pieces of 128 bytes: n = 299 is rounded up to 300 and read as 128, 128 and 44.
int blob_skip(sql_runtime* rt, int n) {
  unsigned char scratch[128];
  n += n & 1;
  while (n > 0) {
    int piece = n < 128 ? n : 128;
    if (wire().get(rt, scratch, piece) != 0) return -1;
    n -= piece;
  }
  return 0;
}

// Joins the carry and the new data in a local buffer, so a character split between two reads is
// converted whole. The carry count is cleared before converting and set again only for a new
// incomplete tail, so a caller passes the same carry and count from chunk to chunk and must check
// for a leftover at the end.
extern "C" int blob_convert_chunk(int to_server, unsigned char* carry, int* carry_count,
                                  const char* data, int n, char* out, int room) {
  cx_cv_object* cv = to_server ? loc_cv_client_to_db() : loc_cv_db_to_client();
  const loc_backend* b = loc_get_backend();
  int carried = *carry_count;
  if (carried < 0 || carried > BLOB_CARRY_MAX || n < 0 || n > RT_BLOB_BUFFER_SIZE)
    return SQL_E_CONVERSION_FAILED;
  char in[static_cast<int>(BLOB_CARRY_MAX) + static_cast<int>(RT_BLOB_BUFFER_SIZE)];
  memcpy(in, carry, static_cast<size_t>(carried));
  if (n > 0) memcpy(in + carried, data, static_cast<size_t>(n));
  size_t len = static_cast<size_t>(carried + n);
  *carry_count = 0;
  // With no converter the joined bytes are copied unchanged, provided they fit in out.
  if (cv == nullptr || b == nullptr || b->convert == nullptr) {
    if (len > static_cast<size_t>(room)) return SQL_E_CONVERSION_FAILED;
    memcpy(out, in, len);
    return static_cast<int>(len);
  }
  size_t in_used = 0, out_used = 0;
  int err = b->convert(cv, in, len, out, static_cast<size_t>(room), &in_used, &out_used);
  if (err == 0 && in_used == len) return static_cast<int>(out_used);
  size_t left = len - in_used;
  // Only a tail of 1 to 4 bytes can wait. If 10 bytes went in and 8 were used, the last 2 become
  // the carry and the output so far is returned; a longer unused rest is an error.
  if ((err == 0 || err == 7) && left > 0 && left <= BLOB_CARRY_MAX) {
    // An incomplete last character: it waits for the next bytes.
    memcpy(carry, in + in_used, left);
    *carry_count = static_cast<int>(left);
    return static_cast<int>(out_used);
  }
  return err == 1 || err == 7 ? SQL_E_CONVERSION : SQL_E_CONVERSION_FAILED;
}

extern "C" int blob_send_locator(blob_locator* loc, sql_runtime* rt) {
  if (blob_alloc_buffers(rt) != 0) {
    abort_value(rt);
    return sqlca.sqlcode;
  }
  int rc = blob_do_open(loc, LOC_MODE_READ, loc->value_size);
  if (rc != 0) {
    // A callback's result, else the open's own code, is the secondary code.
    int second = loc->location == LOC_CALLBACKS ? blob_last_secondary() : rc;
    abort_value(rt);
    return sql_set_error_text(BLOB_E_CB_OPEN, second, nullptr);
  }
  // A file read to its end has no fixed length, so the size is set to unknown once the open has
  // used it.
  if ((loc->location == LOC_FILE_NAME || loc->location == LOC_FILE_OPEN) &&
      (loc->flags & LOC_TO_END)) {
    loc->value_size = -1;
  }
  // Marked before the first bytes leave, so the runtime knows a reply is owed even if the flush
  // fails. The flush also lets the first chunk start in an empty buffer.
  rt->reply_pending = 1;
  if (wire().flush(rt) != 0) {
    blob_do_close(loc);
    return sqlca.sqlcode;
  }
  rc = stream_value(loc, rt);
  // The stream itself failed, so no abort message is tried; the locator is closed and the sqlcode
  // already set is returned.
  if (rc == -1) {
    blob_do_close(loc);
    return sqlca.sqlcode;
  }
  if (rc != 0) {
    // Taken before the close, which stores its own result in the status. A status of 0 means the
    // read succeeded and the conversion failed or the value ended inside a character; the
    // secondary code is then 0.
    int second = loc->location == LOC_CALLBACKS && loc->status != 0 ? blob_last_secondary()
                 : loc->status != 0                                 ? loc->status
                                                                    : 0;
    abort_value(rt);
    blob_do_close(loc);
    return sql_set_error_text(BLOB_E_CB_READ, second, nullptr);
  }
  if (blob_do_close(loc) != 0) {
    abort_value(rt);
    blob_report(BLOB_E_CB_CLOSE);
    return sqlca.sqlcode;
  }
  return 0;
}

extern "C" int blob_send_file(const char* name, int name_length, int, sql_runtime* rt) {
  if (blob_alloc_buffers(rt) != 0) {
    abort_value(rt);
    return sqlca.sqlcode;
  }
  char copy[BLOB_NAME_MAX + 1];
  int fd = -1;
  if (blob_name_copy(name, name_length, copy) == 0) fd = blob_file_open_read(copy);
  if (fd < 0) {
    abort_value(rt);
    // blob_name_copy leaves copy empty when it refuses a name, so a nonempty copy means the open
    // failed and the OS error number applies.
    blob_set_secondary(fd < 0 && copy[0] != '\0' ? nt_errno_get() : 0);
    blob_report(BLOB_E_FILE_OPEN);
    return sqlca.sqlcode;
  }
  rt->reply_pending = 1;
  if (wire().flush(rt) != 0) {
    blob_file_close(fd);
    return sqlca.sqlcode;
  }
  char* data = rt->blob_send_buffer + 4;
  for (;;) {
    int got = 0;
    if (blob_file_read(fd, data, BLOB_CHUNK_MAX, &got) != 0) {
      // Saved first, because the close may report into the same sqlca.
      int code = sqlca.sqlerrd[1];
      abort_value(rt);
      blob_file_close(fd);
      sql_set_error_text(BLOB_E_FILE_READ, code, nullptr);
      return sqlca.sqlcode;
    }
    // The bytes go out as read, with no code-set conversion. At end of file got is 0, and this
    // same call puts the empty chunk that ends the value before the loop stops.
    if (put_chunk(rt, data, got) != 0) {
      blob_file_close(fd);
      return sqlca.sqlcode;
    }
    if (got == 0) break;
  }
  if (blob_file_close(fd) != 0) {
    abort_value(rt);
    return sqlca.sqlcode;
  }
  return 0;
}

extern "C" int sql_send_blob_inputs(const sqlvar* hosts, int host_count, const typed_value* values,
                                    int value_count, sql_runtime* rt) {
  // The count precedes the values on the stream, so it is taken in a first pass with the same kind
  // functions that later choose what to send. Of three hosts with the second NULL, the count is 2.
  // Hosts take precedence when both lists are given.
  int count = 0;
  if (hosts != nullptr) {
    for (int i = 0; i < host_count; i++) count += host_kind(hosts[i]) != 0;
  } else if (values != nullptr) {
    for (int i = 0; i < value_count; i++) count += value_kind(values[i]) != 0;
  }
  rt->pending_blobs = 0;
  if (count == 0) return 0;
  if (blob_alloc_buffers(rt) != 0) return sqlca.sqlcode;
  rt->reply_pending = 1;
  if (blob_put16(rt, BLOB_MSG_INPUTS) != 0 || blob_put16(rt, count) != 0) return sqlca.sqlcode;
  int n = hosts != nullptr ? host_count : value_count;
  for (int i = 0; i < n; i++) {
    int rc = 0;
    if (hosts != nullptr) {
      int kind = host_kind(hosts[i]);
      if (kind == 1) rc = blob_send_locator(reinterpret_cast<blob_locator*>(hosts[i].data), rt);
      if (kind == 2) rc = blob_send_file(hosts[i].data, hosts[i].length, SQL_HOST_FILENAME, rt);
    } else {
      const typed_value& v = values[i];
      int kind = value_kind(v);
      if (kind == 1) {
        rc =
            blob_send_locator(reinterpret_cast<blob_locator*>(const_cast<char*>(v.v.text.ptr)), rt);
      }
      if (kind == 2) rc = blob_send_file(v.v.text.ptr, v.v.text.len, SQL_HOST_FILENAME, rt);
    }
    // The first value that fails ends the pass and its sqlcode is returned.
    if (rc != 0) return rc;
  }
  return 0;
}

extern "C" int sql_send_insert_rows(sql_stmt* record, sql_runtime* rt) {
  if (record == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  int tuple = record->tuple_size;
  int rows = 0;
  long used = 0;
  // The row count comes from how far current_row has advanced: 300 bytes used with a tuple size of
  // 100 give 3 rows. With a tuple size of 0 there is no row data to measure, so the stored count
  // is sent alone.
  if (tuple > 0) {
    if (record->fetch_buffer == nullptr || record->current_row == nullptr)
      return sql_set_error(SQL_E_NO_RECORD);
    used = record->current_row - record->fetch_buffer;
    if (used < 0 || used > record->fetch_buffer_size) return sql_set_error(SQL_E_ROW_SIZE);
    rows = static_cast<int>(used / tuple);
  } else {
    rows = record->rows_in_buffer;
  }
  rt->reply_pending = 1;
  if (blob_put16(rt, 4) != 0 || blob_put16(rt, record->server_id) != 0 || blob_put16(rt, 17) != 0 ||
      blob_put16(rt, tuple) != 0 || blob_put16(rt, rows) != 0) {
    return sqlca.sqlcode;
  }
  for (int r = 0; r < rows && tuple > 0; r++) {
    if (wire().put(rt, record->fetch_buffer + static_cast<long>(r) * tuple, tuple) != 0) {
      return sqlca.sqlcode;
    }
    // Rows lie packed in the buffer but are padded one by one on the stream: a 5-byte row takes 6
    // bytes there.
    if (tuple & 1) {
      const unsigned char pad = 0;
      if (wire().put(rt, &pad, 1) != 0) return sqlca.sqlcode;
    }
  }
  // Reached only after the whole message was put, so a failed put leaves the buffer position as it
  // was. Afterwards rows_in_buffer holds the number of rows that fit, not the number stored: 4096
  // bytes with a tuple size of 100 give 40.
  record->current_row = record->fetch_buffer;
  record->rows_in_buffer = static_cast<short>(tuple > 0 ? record->fetch_buffer_size / tuple : 0);
  return 0;
}
