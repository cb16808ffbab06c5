// Writers of the client messages: statement text (1) with its marker
// count, prepare (2), cursor name (3), statement id (4), bind values (5),
// fetch (9, 23), insert rows (17), open database (36), rollback (20), the
// codes without a body, and the end of a request (12).  Texts go to the
// server translated (DBAPICODE) or converted to the server code set, and
// are checked before anything is written.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "base/locale_setup.h"
#include "locale/cx_ctype.h"
#include "sql/bind_items.h"
#include "sql/conn.h"
#include "sql/dbapicode.h"
#include "sql/host_values.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"
#include "sql/stmt.h"

namespace {

// Bytes of the multibyte character at p (n bytes left): at least 1; 0
// when the bytes are no character of the client locale.
int char_length(cx_locale* loc, const char* p, int n) {
  if (loc == nullptr) return 1;
  int k = cx_mblen(loc, p, n);
  return k > 0 && k <= n ? k : 0;
}

// Text to the server: translated under DBAPICODE, else converted when a
// converter is loaded, else as it is.  false after sqlcode is set.
bool server_form(const char* text, int length, std::string& out) {
  if (length == 0) {
    out.clear();
    return true;
  }
  if (sql_translation_on()) {
    out.assign(static_cast<size_t>(length) + 1, '\0');
    // A translation file that cannot be loaded fails the statement (the
    // load set the error); nothing untranslated goes out.
    if (sql_translate_to_server()(text, out.data(), length) != 0) {
      if (sqlca.sqlcode >= 0) sql_set_error(DBAPICODE_E_NOFILE);
      return false;
    }
    out.resize(static_cast<size_t>(length));
    return true;
  }
  cx_cv_object* cv = loc_cv_client_to_db();
  if (cv == nullptr) {
    out.assign(text, static_cast<size_t>(length));
    return true;
  }
  char* converted = nullptr;
  int n = cv_convert_alloc(cv, text, &length, &converted);
  if (n < 0 || converted == nullptr) {
    free(converted);
    sql_set_error(LOC_ERR_CONVERSION);
    return false;
  }
  out.assign(converted, static_cast<size_t>(n));
  free(converted);
  return true;
}

int put_code(sqli_stream* s, int code) { return sqli_put_short(s, code); }

// Where the passwords of "... using dbpassword 'x'" lie in a statement
// text as it goes to the server: [begin, end) pairs, in order.
std::vector<std::pair<size_t, size_t>> find_passwords(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> found;
  static const char kWord[] = "dbpassword";
  const size_t k = sizeof kWord - 1;
  for (size_t i = 0; i + k <= text.size(); i++) {
    if (strncasecmp(text.c_str() + i, kWord, k) != 0) continue;
    size_t j = i + k;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n')) j++;
    if (j >= text.size() || (text[j] != '"' && text[j] != '\'')) continue;
    char quote = text[j];
    size_t end = text.find(quote, j + 1);
    if (end == std::string::npos) end = text.size();
    if (end > j + 1) found.emplace_back(j + 1, end);
    i = end > i ? end - 1 : i;
  }
  return found;
}

// Writes the text with its passwords as secrets, which the trace masks
// wherever the send buffers split them.
int put_text_masked(sqli_stream* s, const std::string& text) {
  size_t at = 0;
  for (const auto& [begin, end] : find_passwords(text)) {
    if (sqli_put_bytes(s, text.data() + at, static_cast<int>(begin - at)) != 0 ||
        sqli_put_secret(s, text.data() + begin, static_cast<int>(end - begin)) != 0) {
      return -1;
    }
    at = end;
  }
  return sqli_put_bytes(s, text.data() + at, static_cast<int>(text.size() - at));
}

}  // namespace

extern "C" int sql_count_markers(char* const* pieces) {
  if (pieces == nullptr) return 0;
  cx_locale* loc = loc_client_locale();
  int count = 0;
  int comment = 0;  // 0 none, '{' or '-'
  char quote = 0;
  for (char* const* piece = pieces; *piece != nullptr; piece++) {
    const char* p = *piece;
    int left = static_cast<int>(strlen(p));
    while (left > 0) {
      int k = char_length(loc, p, left);
      if (k == 0) k = 1;
      char c = k == 1 ? *p : 0;
      if (c == '{') {
        comment = '{';
      } else if (c == '-' && left > 1 && p[1] == '-') {
        comment = '-';
        k = 2;
      } else if (comment == '{') {
        if (c == '}') comment = 0;
      } else if (comment == '-') {
        if (c == '\n') comment = 0;
      } else if (c == '"' || c == '\'') {
        if (quote == 0) quote = c;
        else if (quote == c) quote = 0;
      } else if (c == '?' && quote == 0) {
        count++;
      }
      p += k;
      left -= k;
    }
  }
  return count;
}

extern "C" int sqli_send_text(char* const* pieces, int markers, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  std::vector<std::string> parts;
  long total = 0;
  for (char* const* piece = pieces; piece != nullptr && *piece != nullptr; piece++) {
    size_t length = strlen(*piece);
    if (length > SQLI_TEXT_MAX) {
      sql_set_error(SQLI_E_TOO_LONG);
      return -1;
    }
    parts.emplace_back();
    if (!server_form(*piece, static_cast<int>(length), parts.back())) return -1;
    if (parts.back().size() > SQLI_TEXT_MAX) {
      sql_set_error(SQLI_E_TOO_LONG);
      return -1;
    }
    total += static_cast<long>(parts.back().size());
    if (total > SQLI_TEXT_MAX) {
      sql_set_error(SQLI_E_TOO_LONG);
      return -1;
    }
  }
  if (put_code(s, SQ_COMMAND) != 0 || sqli_put_short(s, markers) != 0 ||
      sqli_put_short(s, static_cast<int>(total)) != 0) {
    return -1;
  }
  std::string whole;
  for (const std::string& part : parts) whole += part;
  if (put_text_masked(s, whole) != 0) return -1;
  return (total & 1) ? sqli_put_pad(s) : 0;
}

extern "C" int sqli_send_prepare(const char* text, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ') length--;
  cx_locale* loc = loc_client_locale();
  int markers = 0;
  for (size_t i = 0; i < length;) {
    int left = static_cast<int>(length - i < 0x7FFFFFFF ? length - i : 0x7FFFFFFF);
    int k = char_length(loc, text + i, left);
    if (k == 0) {
      sql_set_error(SQLI_E_INVALID_CHAR);
      return -1;
    }
    if (k == 1 && text[i] == '?') markers++;
    i += static_cast<size_t>(k);
  }
  if (length > SQLI_TEXT_MAX) {
    sql_set_error(SQLI_E_TOO_LONG);
    return -1;
  }
  std::string out;
  if (!server_form(text, static_cast<int>(length), out)) return -1;
  if (out.size() > SQLI_TEXT_MAX) {
    sql_set_error(SQLI_E_TOO_LONG);
    return -1;
  }
  if (put_code(s, SQ_PREPARE) != 0 || sqli_put_short(s, markers) != 0 ||
      sqli_put_short(s, static_cast<int>(out.size())) != 0 || put_text_masked(s, out) != 0) {
    return -1;
  }
  return (out.size() & 1) ? sqli_put_pad(s) : 0;
}

extern "C" int sqli_send_id(int server_id, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (put_code(s, SQ_ID) != 0) return -1;
  return sqli_put_short(s, server_id);
}

extern "C" int sqli_send_cursor_name(const sql_stmt* record, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  const char* name = record != nullptr && record->name != nullptr ? record->name : "";
  int length = static_cast<int>(strnlen(name, SQLI_TEXT_MAX + 1));
  if (length > SQLI_TEXT_MAX) {
    sql_set_error(SQLI_E_TOO_LONG);
    return -1;
  }
  std::string out(name, static_cast<size_t>(length));
  cx_cv_object* cv = loc_cv_client_to_db();
  if (cv != nullptr && length > 0) {
    char* converted = nullptr;
    int n = cv_convert_alloc(cv, name, &length, &converted);
    // A name that does not convert goes as it is.
    if (n >= 0 && converted != nullptr && n <= SQLI_TEXT_MAX)
      out.assign(converted, static_cast<size_t>(n));
    free(converted);
  }
  if (put_code(s, SQ_CURNAME) != 0) return -1;
  return sqli_put_counted(s, out.data(), static_cast<int>(out.size()));
}

extern "C" int sqli_send_bind(int code, const sql_host_list* hosts, const typed_value* values,
                              int count, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  bool from_hosts = hosts != nullptr && hosts->count > 0 && hosts->entries != nullptr;
  if (from_hosts) count = hosts->count;
  if (count < 0 || (!from_hosts && count > 0 && values == nullptr)) count = 0;
  int float_flag = rt->current->db_flags[CONN_FLAG_FLOAT_DECIMAL] != 0;
  // Every value is encoded before the message begins, so that a value that
  // cannot be sent fails the statement without leaving half a message; the
  // bytes encoded are the ones written.
  sql_bind_items* items = sql_bind_items_local();
  sql_bind_items_clear(items);
  int blobs = 0;
  for (int i = 0; i < count; i++) {
    const typed_value* value = nullptr;
    typed_value tv;
    if (from_hosts) {
      const sqlvar& v = hosts->entries[i];
      short held = 0;
      const short* indicator = v.indicator;
      if (indicator == nullptr && v.ind_data != nullptr &&
          sql_read_indicator(v.ind_type, v.ind_data, v.ind_length, &held) == 0) {
        indicator = &held;
      }
      if (sql_hostvar_to_value(v.data, v.type, &tv, v.length, indicator) != 0) {
        sql_bind_items_clear(items);
        sql_set_error(SQLI_E_NOT_CONVERTIBLE);
        return -1;
      }
      blobs += sql_bind_blob_inputs(&tv, v.type, indicator);
      value = &tv;
    } else {
      value = &values[i];
    }
    int rc = sql_bind_items_add(items, value, float_flag);
    if (rc != 0) {
      sql_bind_items_clear(items);
      sql_set_error(rc);
      return -1;
    }
  }
  rt->pending_blobs += blobs;
  // The reply is pending while the values are written, so that an error
  // raised on the way sends nothing held back.
  short pending = rt->reply_pending;
  rt->reply_pending = 1;
  int rc = 0;
  if (put_code(s, code) != 0 || sqli_put_short(s, count) != 0) rc = -1;
  for (int i = 0; rc == 0 && i < count; i++) {
    rc = sql_bind_items_send(items, static_cast<size_t>(i), static_cast<size_t>(i) + 1, rt);
  }
  sql_bind_items_clear(items);
  rt->reply_pending = pending;
  return rc == 0 ? 0 : -1;
}

extern "C" int sqli_send_fetch(int size, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (put_code(s, SQ_FETCH) != 0) return -1;
  return sqli_put_short(s, size);
}

extern "C" int sqli_send_scroll_fetch(int direction, int position, int size, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (put_code(s, SQ_SCROLL_FETCH) != 0 || sqli_put_short(s, direction) != 0 ||
      sqli_put_long(s, position) != 0) {
    return -1;
  }
  return sqli_put_short(s, size);
}

extern "C" int sqli_send_insert_rows(const sql_stmt* record, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  int row_length = record->tuple_size;
  short pending = rt->reply_pending;
  rt->reply_pending = 1;
  int rc;
  if (row_length <= 0) {
    // No input values: the server is told how many rows were PUT.
    rc = put_code(s, SQ_INSERT_ROWS) != 0 || sqli_put_short(s, 0) != 0 ||
                 sqli_put_short(s, record->rows_in_buffer) != 0
             ? -1
             : 0;
  } else {
    long used = 0;
    if (record->fetch_buffer != nullptr && record->current_row != nullptr &&
        record->current_row >= record->fetch_buffer) {
      used = static_cast<long>(record->current_row - record->fetch_buffer);
      if (used > record->fetch_buffer_size) used = record->fetch_buffer_size;
    }
    int rows = static_cast<int>(used / row_length);
    rc = put_code(s, SQ_INSERT_ROWS) != 0 || sqli_put_short(s, row_length) != 0 ||
                 sqli_put_short(s, rows) != 0
             ? -1
             : 0;
    for (int i = 0; rc == 0 && i < rows; i++) {
      rc = sqli_put_padded(s, record->fetch_buffer + static_cast<long>(i) * row_length, row_length);
    }
  }
  rt->reply_pending = pending;
  return rc;
}

// Message 36 with a database name already in the server's form.
static int put_open_database(sqli_stream* s, const std::string& name, int exclusive) {
  if (name.size() > SQLI_TEXT_MAX) {
    sql_set_error(SQLI_E_TOO_LONG);
    return -1;
  }
  if (put_code(s, SQ_DBOPEN) != 0 ||
      sqli_put_counted(s, name.data(), static_cast<int>(name.size())) != 0) {
    return -1;
  }
  return sqli_put_short(s, exclusive);
}

// The name of a database request (none is empty) and its length: false
// after -460 when it is longer than a text can be.
static bool database_name(const char** name, size_t* length) {
  if (*name == nullptr) *name = "";
  *length = strlen(*name);
  if (*length > SQLI_TEXT_MAX) {
    sql_set_error(SQLI_E_TOO_LONG);
    return false;
  }
  return true;
}

extern "C" int sqli_send_open_database(const char* name, int exclusive, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  size_t length = 0;
  if (!database_name(&name, &length)) return -1;
  std::string out;
  if (!server_form(name, static_cast<int>(length), out)) return -1;
  return put_open_database(s, out, exclusive);
}

extern "C" int sqli_send_rollback(sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  if (put_code(s, SQ_ROLLBACK) != 0) return -1;
  return sqli_put_short(s, 0);
}

extern "C" int sqli_send_code(int code, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  return put_code(s, code);
}

extern "C" int sqli_end_request(sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  // An insert buffer's reply still unread comes before this request's.
  if (rt->current != nullptr && rt->current->unanswered != nullptr) sql_insert_settle_aside(rt);
  s->recv_broken = 0;
  s->queued = 0;  // what was held back goes with this request
  if (put_code(s, SQ_EOT) != 0 || sqli_flush(s) != 0) return -1;
  rt->reply_pending = 1;
  return 0;
}

extern "C" int sqli_send_database(const char* name, int exclusive, sql_runtime* rt) {
  sqli_stream* s = sqli_current_stream(rt);
  if (s == nullptr) return -1;
  size_t length = 0;
  if (!database_name(&name, &length)) return -1;
  std::string out(name, length);
  cx_cv_object* cv = loc_cv_client_to_db();
  if (cv != nullptr && !sql_translation_on() && length > 0) {
    int n = static_cast<int>(length);
    char* converted = nullptr;
    int got = cv_convert_alloc(cv, name, &n, &converted);
    if (got < 0 || converted == nullptr) {
      free(converted);
      sql_set_error(got < 0 ? got : LOC_ERR_CONVERSION);
      return -1;
    }
    out.assign(converted, static_cast<size_t>(got));
    free(converted);
  }
  return put_open_database(s, out, exclusive);
}
