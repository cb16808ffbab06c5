// The reply loop and one reader per server reply: describe (8) into the
// statement record with its column descriptors, names and fetch buffer,
// tuple (14) into the fetch buffer, error (13, 18), done (15), values
// (55), row position (25), redirection (86), the closed cursor (10), the
// server's exit (56) and the end of the reply (12).  A reply that is
// unknown or garbled is a protocol error (-408) and ends the connection;
// nothing is ever read past what the server sent (a failed receive reads
// as 0xFF bytes, that is code -1).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
#include "base/locale_setup.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "sql/stmt.h"

namespace {

// An error text is read up to 72 bytes but only 71 are kept, because the last byte gives way to
// the terminator. FETCH_BUFFER_MAX is the largest value that fits the short in which a record
// holds its buffer size.
enum { MIN_FETCH_BUFFER = 4096, FETCH_BUFFER_MAX = 32767, ERRM_READ = 72, ERRM_KEEP = 71 };

// Process-wide tuning: the fetch-array size (0: one row a FETCH).
int fetch_array_size = 0;

// The connection manager ends the connection; its records go when the
// entry point returns.
const sqli_conn_hooks builtin_hooks = {conn_server_exit, conn_drop_current};
// Never null, so callers use it without a test: sqli_set_conn_hooks puts the built-in set back
// when it is given null.
const sqli_conn_hooks* hooks = &builtin_hooks;

void protocol_error(sql_runtime* rt) { sqli_protocol_error(rt); }

// Acknowledges the server's exit and ends the connection.
void server_exit(sqli_stream* s, sql_runtime* rt) {
  // The acknowledgement goes out before the hook runs, since the hook may drop the connection
  // together with its stream. The results of the write and the flush are not looked at because the
  // connection ends either way.
  sqli_put_short(s, SQ_EXIT);
  sqli_flush(s);
  sql_conn* c = rt->current;
  if (c != nullptr && (c->capabilities & CONN_CAP_V6) == 0) c->db_open = 0;
  hooks->server_exit(rt);
}

// Frees the describe data of r that it does not share with its linked
// record, and forgets all of it.
void release_describe(sql_stmt* r) {
  // An array counts as shared when both records hold the same pointer. Each pointer is compared on
  // its own, and a shared one is left for the linked record to free; freeing it here would leave
  // that record pointing at released memory.
  const sql_stmt* o = r->link;
  if (o == nullptr || r->columns != o->columns) sql_mem_free(r->columns);
  if (o == nullptr || r->names != o->names) sql_mem_free(r->names);
  if (o == nullptr || r->translated_names != o->translated_names) sql_mem_free(r->translated_names);
  if (o == nullptr || r->fetch_buffer != o->fetch_buffer) sql_mem_free(r->fetch_buffer);
  sql_stmt_drop_describe(r);
}

// Converts the names to the client code set, rebuilding the offsets: 0 or
// -406 (the old names kept).
int convert_names(sql_stmt* r, int names_length, cx_cv_object* cv) {
  std::string out;
  std::vector<unsigned short> offsets(static_cast<size_t>(r->column_count));
  for (int i = 0; i < r->column_count; i++) {
    // The wire gives no name lengths; each name runs to the offset of the next column, the last
    // one to names_length. With offsets 0, 3, 8 and names_length 12 the slices are 3, 5 and 4
    // bytes long. read_columns has already limited the offsets to names_length.
    int own = r->columns[i].name_offset;
    int end = i + 1 < r->column_count ? r->columns[i + 1].name_offset : names_length;
    if (end > names_length) end = names_length;
    int length = end - own;
    offsets[static_cast<size_t>(i)] = static_cast<unsigned short>(out.size());
    if (length <= 0) continue;
    char* converted = nullptr;
    int n = cv_convert_alloc(cv, r->names + own, &length, &converted);
    if (n < 0 || converted == nullptr) {
      free(converted);
      return SQLI_E_NOMEM;
    }
    out.append(converted, static_cast<size_t>(n));
    free(converted);
    // Offsets are kept as unsigned short, so the total is checked after each name, before the next
    // offset is taken from it.
    if (out.size() > 0xFFFF) return SQLI_E_NOMEM;
  }
  // The new block is obtained before the old one is freed, and the column offsets change only
  // after that. A failure up to here leaves names and offsets matching each other.
  auto* names = static_cast<char*>(sql_malloc(out.size() + 1));
  if (names == nullptr) return SQLI_E_NOMEM;
  memcpy(names, out.data(), out.size());
  names[out.size()] = '\0';
  sql_mem_free(r->names);
  r->names = names;
  for (int i = 0; i < r->column_count; i++)
    r->columns[i].name_offset = offsets[static_cast<size_t>(i)];
  return 0;
}

// Decides from the statement type, and for four types also from STMT_SKIP_COLUMNS, whether the
// describe body is kept. On false sqli_read_describe reads the same body and discards it, so the
// stream position ends up the same in both cases.
bool has_column_part(int type, const sql_stmt* r) {
  if (type == 2 || type == 3 || type == 56) return true;
  if (type == 4 || type == 6 || type == 7 || type == 33) return (r->flags & STMT_SKIP_COLUMNS) == 0;
  return false;
}

// The column part of a describe reply into r: 0, or -1 when garbled.
int read_columns(sqli_stream* s, sql_stmt* r, int type) {
  // Running out of memory is not a garbled reply: each such path first consumes what is left of
  // the message, sets the error in sqlca and returns 0, so that the reply loop finds the next code
  // where it expects it. Negative sizes are refused before the old description is released.
  int tuple_size = sqli_get_short(s);
  int count = sqli_get_short(s);
  int names_length = sqli_get_ushort(s);
  if (tuple_size < 0 || count < 0) return -1;
  release_describe(r);
  if (count > 0) {
    r->columns = static_cast<sql_column_desc*>(
        sql_calloc(static_cast<size_t>(count), sizeof(sql_column_desc)));
    if (r->columns == nullptr) {
      // Each column takes four 2-byte fields on the wire, hence 8 bytes a column, with the names
      // after them.
      sqli_skip(s, 8 * count);
      sqli_skip(s, names_length);
      sql_set_error(SQLI_E_NOMEM);
      return 0;
    }
  }
  r->tuple_size = static_cast<short>(tuple_size);
  r->column_count = static_cast<short>(count);
  bool has_blob = false;
  bool bad_column = false;
  for (int i = 0; i < count; i++) {
    sql_column_desc& c = r->columns[i];
    int offset = sqli_get_ushort(s);
    c.start = static_cast<short>(sqli_get_short(s));
    int wire_type = sqli_get_short(s);
    c.length = static_cast<short>(sqli_get_short(s));
    // An offset past the names points at the terminator: an empty name.
    c.name_offset = static_cast<unsigned short>(offset <= names_length ? offset : names_length);
    // The NOT NULL mark travels as a flag bit inside the type, so it is taken from wire_type
    // before the flags are masked off for c.type.
    c.nullable = (wire_type & SQL_NOTNULL) ? 0 : 1;
    c.type = static_cast<short>(wire_type & ~SQL_TYPE_FLAGS);
    if (c.type == SQL_BYTE || c.type == SQL_TEXT) has_blob = true;
    // A column outside the row is damage: nothing may index past it.
    int size = type_stored_size(c.type & 0xFF, c.length);
    // With a tuple size of 10, a 4-byte column starting at 8 would end at 12 and marks the reply
    // as bad. The loop still runs on, so all descriptors are consumed before the names are
    // skipped.
    if (c.start < 0 || size < 0 || c.start + size > tuple_size) bad_column = true;
  }
  if (bad_column) {
    sqli_skip(s, names_length);
    release_describe(r);
    return -1;
  }
  // The size depends on r->tuple_size and r->flags, so the tuple size must be stored before this
  // call. A buffer is allocated even when there are no columns.
  int size = sql_fetch_buffer_size(r, has_blob);
  r->fetch_buffer = static_cast<char*>(sql_calloc(1, static_cast<size_t>(size)));
  if (r->fetch_buffer == nullptr) {
    sqli_skip(s, names_length);
    release_describe(r);
    sql_set_error(SQLI_E_NOMEM);
    return 0;
  }
  r->fetch_buffer_size = static_cast<short>(size);
  r->current_row = r->fetch_buffer;
  r->names = static_cast<char*>(sql_malloc(static_cast<size_t>(names_length) + 1));
  bool translate = sql_translation_on() != 0;
  if (r->names != nullptr && translate) {
    // Translation keeps both forms, the server's in names and the client's in translated_names.
    // The code set conversion further down replaces names instead.
    r->translated_names = static_cast<char*>(sql_malloc(static_cast<size_t>(names_length) + 1));
  }
  if (r->names == nullptr || (translate && r->translated_names == nullptr)) {
    sqli_skip(s, names_length);
    release_describe(r);
    sql_set_error(SQLI_E_NOMEM);
    return 0;
  }
  sqli_get_padded(s, r->names, names_length);
  r->names[names_length] = '\0';
  if (translate) {
    // A failed translation drops the whole description, and the general error is set only if no
    // error is in sqlca yet.
    if (sql_translate_to_client()(r->names, r->translated_names, names_length) != 0) {
      release_describe(r);
      if (sqlca.sqlcode >= 0) sql_set_error(DBAPICODE_E_NOFILE);
      return 0;
    }
    r->translated_names[names_length] = '\0';
  } else if (cx_cv_object* cv = loc_cv_db_to_client(); cv != nullptr && count > 0) {
    // Unlike a failed translation, a failed conversion leaves the columns, the buffer and the
    // unconverted names in place and only sets the error.
    if (convert_names(r, names_length, cv) != 0) sql_set_error(SQLI_E_NOMEM);
  }
  // For type 6 the counter starts as the number of rows the buffer can hold: 4096 bytes and a
  // tuple of 100 give 40. A tuple size of 0 gives 0 and avoids the division.
  if (type == 6) r->rows_in_buffer = static_cast<short>(tuple_size > 0 ? size / tuple_size : 0);
  return 0;
}

}  // namespace

extern "C" int sql_fetch_array_size(void) { return fetch_array_size; }
extern "C" void sql_set_fetch_array_size(int rows) { fetch_array_size = rows > 0 ? rows : 0; }

extern "C" void sqli_protocol_error(sql_runtime* rt) {
  // An error already in sqlca is kept, since it tells more about the cause than the general
  // protocol error.
  if (sqlca.sqlcode >= 0) sql_set_error(SQLI_E_PROTOCOL);
  hooks->protocol_error(rt);
}

extern "C" void sqli_set_conn_hooks(const sqli_conn_hooks* h) { hooks = h ? h : &builtin_hooks; }

extern "C" void sqli_drop_current_locally(sql_runtime* rt) {
  sql_conn* c = rt->current;
  if (c == nullptr) return;
  sqli_stream_free(c->stream);
  // The pointer is cleared before conn_free, so that the freed stream cannot be reached through
  // the connection.
  c->stream = nullptr;
  conn_free(c);
  rt->reply_pending = 0;
  // Tested after conn_free, so it sees what is left: the client side is reset only when there is
  // neither a current nor a default connection.
  if (rt->current == nullptr && sql_conn_state_get()->default_conn == nullptr) client_side_set(0);
}

// Picks a base size, lets FET_BUF_SIZE raise it, applies the minimum, then grows it for the fetch
// array and caps the result. A 600-byte tuple starts at 2048 and ends at 4096; with a fetch array
// of 10 rows it becomes 6000. With 5000-byte tuples the same array would need 50000 and is cut to
// 32767, so fewer rows than asked for may fit.
extern "C" int sql_fetch_buffer_size(const sql_stmt* r, int has_blob) {
  long size;
  bool env_may_raise = true;
  if (has_blob) {
    size = r->tuple_size;
    env_may_raise = (r->flags & STMT_DEFERRED) != 0;
  } else if (r->tuple_size <= 512) {
    size = 1024;
  } else if (r->tuple_size <= 1024) {
    size = 2048;
  } else {
    size = r->tuple_size;
  }
  if (env_may_raise) {
    const char* text = env_get("FET_BUF_SIZE");
    if (text != nullptr) {
      // Clamped to what a fetch buffer can be, never cut to 16 bits.
      long wanted = strtol(text, nullptr, 10);
      if (wanted > FETCH_BUFFER_MAX) wanted = FETCH_BUFFER_MAX;
      // The variable can only raise the size; a smaller value, or text that strtol reads as 0,
      // changes nothing.
      if (wanted >= size) size = wanted;
    }
  }
  if (size < MIN_FETCH_BUFFER) size = MIN_FETCH_BUFFER;
  if (fetch_array_size > 0 && size < static_cast<long>(r->tuple_size) * fetch_array_size) {
    size = static_cast<long>(r->tuple_size) * fetch_array_size;
  }
  if (size > FETCH_BUFFER_MAX) size = FETCH_BUFFER_MAX;
  return static_cast<int>(size);
}

extern "C" int sqli_read_describe(sqli_stream* s, sql_stmt* record, sql_runtime* rt) {
  // With no record the reply must still be read off the stream, so it goes into a temporary record
  // whose arrays are freed before returning.
  sql_stmt scratch{};
  scratch.server_id = -1;
  sql_stmt* target = record != nullptr ? record : &scratch;
  sql_stmt* cursor = nullptr;
  if (record != nullptr && record->link != nullptr && (record->flags & STMT_DECLARED) &&
      (record->link->flags & STMT_HAS_CURSOR) &&
      ((rt->options & RT_OPT_DEFERRED_PREPARE) || (record->link->flags & STMT_DEFERRED))) {
    cursor = record;
    target = record->link;
    // Must come before the target is read: release_describe recognises shared arrays by comparing
    // them with the linked record's pointers, and read_columns is about to free and replace those.
    release_describe(cursor);
  }
  int type = sqli_get_short(s);
  int id = sqli_get_short(s);
  sqlca.sqlerrd[3] = sqli_get_long(s);
  target->type = static_cast<short>(type);
  target->server_id = static_cast<short>(id);
  int rc = 0;
  if (has_column_part(type, target)) {
    rc = read_columns(s, target, type);
  } else {
    // Same layout as in read_columns: tuple size, column count, names length, the descriptors, the
    // names.
    sqli_get_short(s);
    int count = sqli_get_short(s);
    int length = sqli_get_ushort(s);
    if (count < 0) {
      rc = -1;
    } else {
      sqli_skip(s, 8 * count);
      sqli_skip(s, length);
    }
    if (type == 1 || type == 12 || type == 38) sql_mark_db_statement(rt);
  }
  // Done whatever rc is, because the cursor gave up its own description above and must match its
  // statement again.
  if (cursor != nullptr) sql_stmt_share_description(cursor, target);
  if (target == &scratch) release_describe(&scratch);
  return rc;
}

extern "C" int sqli_read_tuple(sqli_stream* s, sql_stmt* record, sql_runtime*) {
  int warning = sqli_get_short(s);
  if (warning != 0) {
    sqlca.sqlwarn[0] = 'W';
    // Bit i sets sqlwarn[i + 1], and sqlwarn[0] tells that there is some warning. A value of 5
    // therefore marks entries 0, 1 and 3.
    for (int i = 0; i < 7; i++) {
      if (warning & (1 << i)) sqlca.sqlwarn[i + 1] = 'W';
    }
  }
  int length = sqli_get_ushort(s);
  if (record == nullptr || length != record->tuple_size || record->fetch_buffer == nullptr) {
    // The row is consumed even when it cannot be stored, and 0 is returned, so that the loop can
    // read on to the end of the reply.
    sqli_skip(s, length);
    if (sqlca.sqlcode >= 0) sql_set_error(SQLI_E_TUPLE_SIZE);
  } else {
    char* end = record->fetch_buffer + record->fetch_buffer_size;
    if (record->current_row == nullptr || record->current_row < record->fetch_buffer ||
        end - record->current_row < length) {
      // More rows than the buffer the fetch offered: the server is wrong.
      sqli_skip(s, length);
      if (sqlca.sqlcode >= 0) sql_set_error(SQLI_E_PROTOCOL);
    } else {
      sqli_get_padded(s, record->current_row, length);
      record->rows_in_buffer++;
      record->current_row += length;
      // Handles a position that sqli_read_position received before the rows. For first row 5 it
      // set last_row to 4; the first tuple makes rows_in_buffer 1, 5 + 1 - 2 is 4, and last_row
      // becomes 5. If the rows came first, last_row already covers them and the test does not hold
      // for a block completed that way.
      if ((record->flags & STMT_SCROLL) && record->first_row > 0 &&
          record->last_row == record->first_row + record->rows_in_buffer - 2) {
        record->last_row++;  // the position came first
      }
    }
  }
  if (record != nullptr)
    record->flags = static_cast<unsigned short>(record->flags & ~STMT_END_OF_DATA);
  return 0;
}

extern "C" int sqli_read_error(sqli_stream* s, sql_runtime*) {
  int code = sqli_get_short(s);
  // This code carries a full error body, which is consumed without touching sqlca.
  if (code == SQLI_E_IGNORED) {
    sqli_get_short(s);
    sqli_get_short(s);
    int length = sqli_get_short(s);
    if (length < 0) return -1;
    sqli_skip(s, length);
    return 0;
  }
  int isam = sqli_get_short(s);
  int offset = sqli_get_short(s);
  sqlca.sqlerrd[1] = isam;
  sqlca.sqlerrd[4] = offset;
  // With SQLI_E_NO_TEXT not even a length follows, so reading one would take bytes of the next
  // reply.
  if (code != SQLI_E_NO_TEXT) {
    int length = sqli_get_short(s);
    if (length < 0) return -1;
    int n = length < ERRM_READ ? length : ERRM_READ;
    sqli_get_padded(s, sqlca.sqlerrm, n);
    // A 10-byte text is ended at index 10. A text of 100 bytes has 72 read, the terminator put
    // over index 71, and the other 28 skipped below.
    sqlca.sqlerrm[n == ERRM_READ ? ERRM_KEEP : n] = '\0';
    if (n > 0 && !sql_translation_on()) {
      if (cx_cv_object* cv = loc_cv_db_to_client(); cv != nullptr) {
        int have = static_cast<int>(strlen(sqlca.sqlerrm));
        if (have > 0) {
          int got = cv_convert_inplace(cv, sqlca.sqlerrm, &have, ERRM_KEEP, nullptr);
          if (got >= 0 && got <= ERRM_KEEP) sqlca.sqlerrm[got] = '\0';
        }
      }
    }
    if (length > ERRM_READ) sqli_skip(s, length - ERRM_READ);
  }
  // A code of 0 is replaced, as it would otherwise make an error reply look like success.
  sql_set_error(code != 0 ? code : SQLI_E_NO_ERROR_CODE);
  return 0;
}

extern "C" int sqli_read_error_rows(sqli_stream* s, sql_runtime* rt) {
  sqlca.sqlerrd[2] = sqli_get_long(s);
  return sqli_read_error(s, rt);
}

extern "C" int sqli_read_done(sqli_stream* s, sql_stmt* record, sql_runtime* rt) {
  int warning = sqli_get_short(s);
  diag_record_condition(rt);
  sql_warn_bits(warning, rt);
  sqlca.sqlerrd[2] = sqli_get_long(s);
  sqlca.sqlerrd[5] = sqli_get_long(s);
  sqlca.sqlerrd[1] = sqli_get_long(s);
  // The mark stays until sqli_read_tuple receives another row for this record.
  if (record != nullptr) record->flags |= STMT_END_OF_DATA;
  return 0;
}

extern "C" int sqli_read_values(sqli_stream* s, sql_runtime*) {
  sqlca.sqlerrd[0] = sqli_get_long(s);
  sqlca.sqlerrd[3] = sqli_get_long(s);
  return 0;
}

extern "C" int sqli_read_position(sqli_stream* s, sql_stmt* record, sql_runtime*) {
  int32_t first = sqli_get_long(s);
  // The position is read before this test, so that it is off the stream even without a record.
  if (record == nullptr) return 0;
  record->flags = static_cast<unsigned short>(record->flags & ~STMT_SCROLL_FAILED);
  if (record->rows_in_buffer > 0) {
    record->first_row = first;
    // The sum is made in 64 bits so that it cannot overflow on the way: 5 buffered rows with first
    // row 3 give last row 7.
    record->last_row = static_cast<int>(static_cast<int64_t>(record->rows_in_buffer) + first - 1);
  } else if (first > 0) {
    // The position may also come before the block's rows: each row that
    // follows then extends the block.
    record->first_row = first;
    // An empty range for now, last being one below first; sqli_read_tuple recognises this state
    // and extends it row by row.
    record->last_row = first - 1;
  }
  return 0;
}

namespace {

// One text of reply 86: its bytes into a new string, or none for length 0.
// false when memory failed (the bytes are still consumed).
bool read_redirect_text(sqli_stream* s, int length, char** out, bool* ok) {
  *out = nullptr;
  if (length == 0) return true;
  char* text = static_cast<char*>(sql_malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) {
    sqli_skip(s, length);
    *ok = false;
    // A memory failure is reported through ok, not through the return value, which is true here as
    // well. The caller can thus read the remaining fields and decide at the end.
    return true;
  }
  sqli_get_padded(s, text, length);
  text[length] = '\0';
  *out = text;
  return true;
}

}  // namespace

extern "C" int sqli_read_redirect(sqli_stream* s, sql_runtime* rt) {
  sql_redirect* r = &rt->redirect;
  sql_redirect_free(r);
  bool ok = true;
  read_redirect_text(s, sqli_get_ushort(s), &r->server, &ok);
  int length = sqli_get_short(s);
  if (length < 0) return -1;
  read_redirect_text(s, length, &r->database, &ok);
  if (r->database != nullptr) {
    if (cx_cv_object* cv = loc_cv_db_to_client(); cv != nullptr) {
      char* converted = nullptr;
      int n = cv_convert_alloc(cv, r->database, nullptr, &converted);
      if (n >= 0 && converted != nullptr) {
        sql_mem_free(r->database);
        // The converter's result is released with free, while the strings of the redirection
        // belong to the sql_ allocator, so the text is copied over. If the conversion itself
        // fails, the unconverted name stays.
        r->database = sql_strdup(converted);
        if (r->database == nullptr) ok = false;
      }
      free(converted);
    }
  }
  r->kind = sqli_get_short(s);
  r->flags = sqli_get_long(s);
  length = sqli_get_short(s);
  if (length < 0) return -1;
  read_redirect_text(s, length, &r->text3, &ok);
  length = sqli_get_short(s);
  if (length < 0) return -1;
  read_redirect_text(s, length, &r->text4, &ok);
  // A redirection that could not be kept whole is not followed.
  if (!ok) {
    // The message has been read completely at this point, so 0 lets the loop go on, and
    // redirect_pending is left as it was.
    sql_redirect_free(r);
    return 0;
  }
  rt->redirect_pending = 1;
  return 0;
}

extern "C" void sqli_reply_tail(int code, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return;
  // The caller has already read the first code. Any number of error replies may come before the
  // end, and each one is read whole before the next code is taken. A garbled one sets -1, which
  // falls through to the protocol error.
  while (code == SR_ERROR) {
    if (sqli_read_error(s, rt) != 0) {
      code = -1;
      break;
    }
    code = sqli_get_short(s);
  }
  // Cleared before the exit and error paths, which may end the connection.
  rt->reply_pending = 0;
  if (code == SR_EOT) return;
  if (code == SR_EXIT) {
    server_exit(s, rt);
    return;
  }
  protocol_error(rt);
}

extern "C" void sqli_read_simple_reply(sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return;
  if (sqli_end_request(rt) != 0) {
    protocol_error(rt);
    return;
  }
  sqli_reply_tail(sqli_get_short(s), rt);
}

extern "C" void sqli_read_reply(sql_stmt* record, int mode, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return;
  // Queueing needs the connection's optmsg as well; without it this mode sends and reads like an
  // ordinary request. The mark records how far the buffer was written, and sqli_end_request clears
  // the queued state when the next request goes out.
  if (mode == SQLI_REPLY_QUEUE && rt->current->optmsg != 0) {
    // Held back: the messages stay in the send buffer for the next request.
    s->queued = 1;
    s->queued_mark = s->written;
    return;
  }
  // SQLI_REPLY_SENT means the request has already been ended and flushed, so only the reading is
  // left to do.
  if (mode != SQLI_REPLY_SENT && sqli_end_request(rt) != 0) {
    // The bytes of a failed send stay in the buffer: the connection cannot
    // go on.
    protocol_error(rt);
    return;
  }
  for (;;) {
    // An error reply does not end the loop; reading continues until the end code, the server's
    // exit or a protocol error. A failed receive gives -1, which matches no case and so cannot
    // keep the loop running.
    int code = sqli_get_short(s);
    rt->reply_pending = 0;
    int rc = 0;
    switch (code) {
      case SR_DESCRIBE: rc = sqli_read_describe(s, record, rt); break;
      case SR_CLOSED:
        if (record != nullptr) record->open_options |= STMT_OPEN_SERVER_CLOSED;
        break;
      case SR_EOT: return;
      case SR_ERROR: rc = sqli_read_error(s, rt); break;
      case SR_TUPLE: rc = sqli_read_tuple(s, record, rt); break;
      case SR_DONE: rc = sqli_read_done(s, record, rt); break;
      case SR_ERROR_ROWS: rc = sqli_read_error_rows(s, rt); break;
      case SR_POSITION: rc = sqli_read_position(s, record, rt); break;
      case SR_VALUES: rc = sqli_read_values(s, rt); break;
      case SR_EXIT: server_exit(s, rt); return;
      case SR_REDIRECT: rc = sqli_read_redirect(s, rt); break;
      default: rc = -1; break;
    }
    if (rc != 0) {
      protocol_error(rt);
      return;
    }
  }
}
