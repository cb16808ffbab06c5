// The statement entry points: PREPARE (immediate and deferred), EXECUTE,
// static statements, the singleton SELECT INTO and procedure calls with
// output values, DESCRIBE, BEGIN / COMMIT / ROLLBACK WORK, DATABASE and
// CLOSE DATABASE; with the value check of ANSI-mode databases, the release
// of a statement on the server and the step after a database statement.
#include <ctype.h>
#include <string.h>

#include <string>

#include "base/env.h"
#include "base/locale_setup.h"
#include "locale/cx_cv.h"
#include "sql/blob_locator.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/fetch_row.h"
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

// Runs SQL statements against the server by writing messages for the current connection and
// reading one reply. Most entry points open an SqlEntry bracket, clear the sqlca through start(),
// check the record, call conn_ensure, then write the request and let sqli_read_reply fill the
// record and the sqlca. Values are resolved into an sql_values, checked for ANSI mode, and bound
// before the execute or fetch message. Errors travel in the shared sqlca, so order matters: once
// part of a request is written, its reply has to be read before a local failure is reported.
// Successful database statements also refresh the connection's flags and free the old records.
SqlEntry::SqlEntry() { sql_entry_begin(); }
SqlEntry::~SqlEntry() { sql_entry_end(); }

namespace {

// Statement type codes as kept in a record's type, filled from the server's reply or from
// sql_statement_type_guess. sql_describe also hands them to the program as the sqlcode, so the
// numbers are visible outside and can't be renumbered.
enum {
  TYPE_SELECT = 2,
  TYPE_SELECT_INTO_TEMP = 3,
  TYPE_INSERT = 6,
  TYPE_DATABASE = 1,
  TYPE_CREATE_DATABASE = 12,
  TYPE_DB_OTHER = 13,
  TYPE_CLOSE_DATABASE = 31,
  TYPE_START_DATABASE = 38,
  TYPE_COMMIT = 35,
  TYPE_ROLLBACK = 36,
  TYPE_PROCEDURE = 56,
  TYPE_WARN_A = 32,
  TYPE_WARN_B = 33
};

bool opens_database(int type) {
  return type == TYPE_DATABASE || type == TYPE_CREATE_DATABASE || type == TYPE_START_DATABASE;
}
bool is_database_statement(int type) {
  return opens_database(type) || type == TYPE_DB_OTHER || type == TYPE_CLOSE_DATABASE;
}

// The start of every entry point: the runtime and a cleared sqlca.
sql_runtime* start(bool rows_too = true) {
  // A null return means the entry point must stop at once; the callers that return a number pass
  // that null to result_of to get their result.
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  if (sql_clear_sqlca(rt) != 0) return nullptr;
  // The transaction and database entry points pass false, so this line does not touch the row
  // count for them. The statement entry points need it at zero, because it is read after the
  // reply.
  if (rows_too) sqlca.sqlerrd[2] = 0;
  return rt;
}

// Without a runtime the sqlca may still say 0, which a caller would take for success; -1 is
// returned in that case. Otherwise the sqlcode is the result.
int result_of(sql_runtime* rt) { return rt == nullptr && sqlca.sqlcode == 0 ? -1 : sqlca.sqlcode; }

bool has_entries(const sql_values& v) { return v.hosts.count > 0 && v.hosts.entries != nullptr; }

// Sends the failure after the reply of what was already sent is read.
void end_with_failure(sql_stmt* record, int failure, sql_runtime* rt) {
  // The code is picked before the reply is read, because the reply can overwrite sqlca.sqlcode. A
  // failure of 0 means the error is already in the sqlca.
  int code = failure != 0 ? failure : sqlca.sqlcode;
  sqli_read_reply(record, 0, rt);
  // The local failure wins over whatever the reply left: it is set when the reply ended without an
  // error, and also when the reply brought a different one. The exception is a reply after which
  // there is no current connection; then the error it left stays, since it tells the program about
  // the loss.
  if (code < 0 && sqlca.sqlcode >= 0) sql_set_error(code);
  else if (code < 0 && sqlca.sqlcode != code && rt->current != nullptr) sql_set_error(code);
}

// A describe's column length, widened for the client-server conversion.
int described_length(int type, int length) {
  if (type == SQL_CHAR || type == SQL_NCHAR || type == SQL_VARCHAR || type == SQL_NVARCHAR) {
    if (cx_cv_object* cv = loc_cv_db_to_client(); cv != nullptr) {
      int n = cx_cv_outbuflen(cv, length & 0xFF);
      // For the VARCHAR types only the low byte of the length is widened and the high byte is
      // kept. With length 0x0514 the low byte is 20; if the conversion needs 40 bytes the result
      // is 0x0528. A result above 255 would spill into the high byte, so the length then stays
      // unchanged.
      if (type == SQL_VARCHAR || type == SQL_NVARCHAR) {
        if (n > 0 && n <= 255) return (length & 0xFF00) | n;
        return length;
      }
      if (n > 0 && n <= 32767) return n;
    }
  }
  return length;
}

const char* column_name(const sql_stmt* r, int i) {
  const char* names = r->translated_names ? r->translated_names : r->names;
  if (names == nullptr) return "";
  // The same name_offset is used for either buffer, so the offsets have to fit translated_names
  // whenever it is present. The name must end in a NUL, as callers take its strlen.
  return names + r->columns[i].name_offset;
}

// out_da from a named descriptor (named_out) takes character values at
// their exact lengths, with no byte kept for a NUL.
int singleton(sql_stmt* record, char* const* pieces, const sql_values& in, int output_count,
              sqlvar* outputs, sqlda* out_da, bool named_out, int flag, bool release,
              sql_runtime* rt);

}  // namespace

// ---- shared pieces ----------------------------------------------------------

extern "C" int sql_resolve_values(const char* desc_name, sqlda* given,
                                  const sql_host_list* fallback, const sql_typed_list* typed,
                                  sql_values* out) {
  *out = sql_values{};
  // The first source given wins, even when it turns out to be empty: a named descriptor is not
  // replaced by the sqlda or by the record's own list. The entries are borrowed, so the source
  // must outlive the use of *out.
  if (desc_name != nullptr) {
    sqlda* d = sql_find_descriptor(desc_name);
    if (d == nullptr) {
      sql_set_error(SQL_E_NO_DESCRIPTOR);
      return -1;
    }
    out->descriptor = d;
    out->hosts = sql_host_list{d->count, d->entries};
  } else if (given != nullptr) {
    out->descriptor = given;
    out->hosts = sql_host_list{given->count, given->entries};
  } else if (fallback != nullptr) {
    out->hosts = *fallback;
  }
  // Typed values step in whenever the chosen source has no entries, so a named descriptor with
  // count 0 still falls through to them. Hosts and typed values are thus not both in use.
  if (!has_entries(*out) && typed != nullptr && typed->count > 0 && typed->values != nullptr) {
    out->values = typed->values;
    out->value_count = typed->count;
  }
  return 0;
}

extern "C" int sql_check_values(const sql_values* v, sql_runtime* rt) {
  // With no current connection the mode is unknown and the check passes, which is why callers run
  // conn_ensure first.
  if (rt->current == nullptr || !rt->current->db_flags[CONN_FLAG_ANSI]) return 0;
  // The search covers exactly n bytes, so a null pointer or a length of 0 counts as having no NUL.
  // A host entry of length 3 holding "abc" fails; with length 4 and its terminator it passes.
  auto holds_nul = [](const char* p, int n) {
    return p != nullptr && n > 0 && memchr(p, 0, static_cast<size_t>(n)) != nullptr;
  };
  if (has_entries(*v)) {
    for (int i = 0; i < v->hosts.count; i++) {
      const sqlvar& e = v->hosts.entries[i];
      int t = e.type & SQLVAR_TYPE_MASK;
      if (t >= SQL_HOST_NOT_VALUE) continue;
      if (t != SQL_HOST_CHAR && t != SQL_HOST_STRING && t != SQL_HOST_VARCHAR) continue;
      // An SQL null carries no text to check. It is recognised by a negative indicator or, on the
      // next line, by a first ind_data byte of 0xFF.
      if (e.indicator != nullptr && *e.indicator < 0) continue;
      if (e.ind_data != nullptr && static_cast<unsigned char>(e.ind_data[0]) == 0xFF) continue;
      if (!holds_nul(e.data, e.length)) {
        sql_set_error(SQL_E_ANSI_NO_NUL);
        return -1;
      }
    }
    return 0;
  }
  for (int i = 0; i < v->value_count; i++) {
    const typed_value& tv = v->values[i];
    int t = tv.type & SQLVAR_TYPE_MASK;
    if (t != SQL_HOST_CHAR && t != SQL_HOST_STRING && t != SQL_HOST_VARCHAR) continue;
    // Here len does not count the terminator, so one byte more is searched: for "abc" with len 3
    // the NUL is found at index 3. The byte after the text must therefore be readable.
    if (!holds_nul(tv.v.text.ptr, tv.v.text.len + 1)) {
      sql_set_error(SQL_E_ANSI_NO_NUL);
      return -1;
    }
  }
  return 0;
}

extern "C" int sql_statement_type_guess(const char* text) {
  if (text == nullptr) return -1;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f') text++;
  // Eight bytes hold at most seven letters and the NUL left by the initialiser. "execute" has
  // exactly seven and fits; a first word of eight or more, such as "database", gives -1 before
  // anything is copied.
  char word[8] = {};
  int n = 0;
  while (text[n] != '\0' && text[n] != ' ' && n < 8) n++;
  if (n >= 8) return -1;
  for (int i = 0; i < n; i++)
    word[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
  if (strcmp(word, "select") == 0) return TYPE_SELECT;
  if (strcmp(word, "insert") == 0) return TYPE_INSERT;
  if (strcmp(word, "execute") == 0) return TYPE_PROCEDURE;
  return -1;
}

extern "C" int sql_send_values(const sql_values* v, sql_runtime* rt) {
  // The count is reset because it is read again after the bind to decide whether blob data has to
  // follow. A count left from an earlier statement would send blobs nobody bound.
  rt->pending_blobs = 0;
  bool any = has_entries(*v) || v->value_count > 0;
  if (!any) return 0;
  if (sqli_send_bind(SQ_BIND, has_entries(*v) ? &v->hosts : nullptr, v->values, v->value_count,
                     rt) != 0) {
    // The caller takes nonzero as failure, so a bind that failed without setting an error is
    // reported as not convertible. The code is returned rather than set, and end_with_failure sets
    // it once the reply is read.
    return sqlca.sqlcode < 0 ? sqlca.sqlcode : SQL_E_NOT_CONVERTIBLE;
  }
  if (rt->pending_blobs > 0) {
    int rc = sql_send_blob_inputs(has_entries(*v) ? v->hosts.entries : nullptr, v->hosts.count,
                                  v->values, v->value_count, rt);
    if (rc < 0) return rc;
  }
  return 0;
}

extern "C" int sql_release_statement(sql_stmt* r, sql_runtime* rt) {
  // A negative server_id means the server holds nothing for this record, so there is nothing to
  // release. The id is left as it is on return; the caller must clear it, or a second call would
  // send the release again.
  if (r == nullptr || r->server_id < 0 || rt->current == nullptr) return 0;
  if (sqli_send_id(r->server_id, rt) != 0 || sqli_send_code(SQ_RELEASE, rt) != 0)
    return sqlca.sqlcode;
  // SQLI_REPLY_QUEUE lets the release wait among the optimised messages instead of costing a round
  // trip; sql_send_queued is what pushes such messages out.
  sqli_read_reply(nullptr, SQLI_REPLY_QUEUE, rt);
  return sqlca.sqlcode;
}

extern "C" int sql_send_queued(sql_runtime* rt) {
  sql_conn* c = rt != nullptr ? rt->current : nullptr;
  sqli_stream* s = c != nullptr ? c->stream : nullptr;
  // Only messages queued whole: a request being written ends on its own.
  if (s == nullptr || !s->queued || s->written != s->queued_mark) return 0;
  // The reply needs a record to be read into. A blank one takes it, so that no statement of the
  // program is changed by answers to queued messages, and it is reset afterwards.
  sql_stmt blank{};
  sql_stmt_init(&blank);
  sqli_read_reply(&blank, SQLI_REPLY_NOW, rt);
  sql_stmt_reset(&blank);
  return 1;
}

extern "C" int sql_lost_record(const sql_stmt* record) {
  // A record retired by a release gives the no-record error; any other lost state, and a null
  // record, is reported as a lost connection.
  if (record != nullptr && record->lost == STMT_RELEASED) return sql_set_error(SQL_E_NO_RECORD);
  return sql_set_error(SQL_E_CONN_LOST);
}

extern "C" int sql_database_step(int type, sql_runtime* rt) {
  // The redirect comes first because it can change rt->current. The connection is fetched only
  // after it, so that the flags below land on the one that will be used.
  if (conn_redirect(rt) != 0) return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
  sql_conn* c = rt->current;
  if (c == nullptr) return sqlca.sqlcode;
  if (type != TYPE_DB_OTHER) {
    if (type != TYPE_CLOSE_DATABASE) {
      // ANSI mode is learned here from the server's warnings and later switches sql_check_values
      // on or off. CLOSE DATABASE opens nothing, so it leaves these flags alone but still frees
      // the records.
      c->db_flags[CONN_FLAG_ANSI] = sqlca.sqlwarn[2] == 'W' ? 1 : 0;
      c->db_flags[CONN_FLAG_W7] = sqlca.sqlwarn[7] == 'W' ? 1 : 0;
    }
    sql_free_all(rt);
  }
  if (opens_database(type)) {
    c->db_open = 1;
    if (conn_is_implicit_current(rt)) {
      // Maps each connection flag to its warning position. Position 5 is left out, so flag 3 reads
      // sqlwarn[4] but flag 4 reads sqlwarn[6]. The order must follow that of the CONN_FLAG_
      // constants.
      static const int warn_index[CONN_FLAG_COUNT] = {1, 2, 3, 4, 6, 7};
      for (int i = 0; i < CONN_FLAG_COUNT; i++)
        c->db_flags[i] = sqlca.sqlwarn[warn_index[i]] == 'W';
    }
    // A server without this capability does not settle the flag through its reply, so it is forced
    // on. The warning is set along with it, so that the program and the connection see the same
    // state.
    if ((c->capabilities & CONN_CAP_V6) == 0) {
      c->db_flags[CONN_FLAG_FLOAT_DECIMAL] = 1;
      sqlca.sqlwarn[4] = 'W';
    }
  }
  if (type == TYPE_CLOSE_DATABASE) c->db_open = 0;
  return sqlca.sqlcode;
}

// ---- PREPARE ----------------------------------------------------------------

extern "C" int sql_prepare_send(sql_stmt* r, const char* text, sql_runtime* rt) {
  if (conn_ensure(nullptr, rt) != 0) return -1;
  // Deferral comes either from the runtime option or from the record. When it applies, the prepare
  // is written but its reply is left to whoever completes the request, such as sql_execute.
  bool deferred = (rt->options & RT_OPT_DEFERRED_PREPARE) || (r->flags & STMT_DEFERRED);
  // Preparing again over a live server statement releases the old one first. The text is taken out
  // of the record during the release and put back after it, so that it survives both the release
  // and the fresh init; the deferred flag is carried over in the same way. Records linked to
  // another are left alone.
  if (r->server_id >= 0 && r->link == nullptr) {
    unsigned short keep = static_cast<unsigned short>(r->flags & STMT_DEFERRED);
    char** saved = r->text;
    r->text = nullptr;
    sql_stmt_release(r, rt);
    r->text = saved;
    r->type = 0;
    sql_stmt_init(r);
    r->text = saved;
    r->flags = keep;
  }
  if (sqli_send_prepare(text, rt) != 0) return -1;
  // The record keeps its own copy, because the caller's text may not live as long. The pieces form
  // a null-terminated list, hence the two-element array.
  if (r->text == nullptr) {
    char* one[2] = {const_cast<char*>(text), nullptr};
    if (sql_text_copy(one, &r->text) != 0) {
      sql_set_error(SQL_E_NOMEM);
      return -1;
    }
  }
  sql_conn* c = rt->current;
  // The deferred form of the describe needs both a server that knows it and a deferred statement;
  // in every other case the plain describe is sent.
  int describe = (c != nullptr && (c->capabilities & CONN_CAP_DEFERRED_DESCRIBE) && deferred)
                     ? SQ_DEFERRED_DESCRIBE
                     : SQ_DESCRIBE;
  if (sqli_send_code(describe, rt) != 0 || sqli_send_code(SQ_AFTER_DESCRIBE, rt) != 0) return -1;
  if (!deferred) sqli_read_reply(r, 0, rt);
  return sqlca.sqlcode < 0 ? -1 : 0;
}

extern "C" sql_stmt* sql_prepare_deferred(const char* name, const char* text) {
  sql_runtime* rt = start();
  if (rt == nullptr) return nullptr;
  sql_stmt* r = sql_stmt_lookup(name, STMT_KIND_STATEMENT);
  if (r == nullptr) {
    if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_NO_RECORD);
    return nullptr;
  }
  // The text of an earlier deferred PREPARE belongs to the record and is freed here, with the
  // pointer cleared so that the later free does not repeat it.
  if (r->flags & STMT_DEFERRED) {
    sql_text_free(r->text);
    r->text = nullptr;
  }
  if (r->server_id >= 0) sql_stmt_release(r, rt);
  r->type = 0;
  sql_stmt_init(r);
  r->flags = STMT_DEFERRED | STMT_BY_PREPARE;
  char* one[2] = {const_cast<char*>(text), nullptr};
  sql_text_free(r->text);
  r->text = nullptr;
  if (sql_text_copy(one, &r->text) != 0) {
    sql_set_error(SQL_E_NOMEM);
    return nullptr;
  }
  // No reply has told the type yet, but sql_execute has to choose its path by it. "select ..."
  // gives 2 and takes the singleton path, while an unrecognised text gives -1 and is run as a
  // plain statement.
  r->type = static_cast<short>(sql_statement_type_guess(text));
  diag_record_condition(rt);
  return r;
}

extern "C" sql_stmt* sql_prepare(const char* name, const char* text) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return nullptr;
  env_nls_setup();
  if (text == nullptr) {
    sql_set_error(SQL_E_NOT_PREPARED);
    return nullptr;
  }
  if (rt->options & RT_OPT_DEFERRED_PREPARE) return sql_prepare_deferred(name, text);
  sql_stmt* r = sql_stmt_lookup(name, STMT_KIND_STATEMENT);
  if (r == nullptr) {
    // A missing record means here that the name could not be used, so it becomes the bad-name
    // error. Other errors from the lookup, such as lack of memory, are kept.
    if (sqlca.sqlcode == SQL_E_NO_RECORD || sqlca.sqlcode >= 0) sql_set_error(SQL_E_BAD_NAME);
    return nullptr;
  }
  // The option can be switched off between two PREPAREs of one name. The flag has to go, or
  // sql_prepare_send would still leave the reply unread.
  if (r->flags & STMT_DEFERRED) {
    sql_text_free(r->text);
    r->text = nullptr;
    r->flags = static_cast<unsigned short>(r->flags & ~STMT_DEFERRED);
  }
  sql_stmt_init(r);
  if (r->server_id >= 0 || r->text != nullptr) {
    sql_text_free(r->text);
    r->text = nullptr;
  }
  if (sql_prepare_send(r, text, rt) != 0 || sqlca.sqlcode < 0) {
    // A failed PREPARE leaves no half-prepared record under the name. This is done only while
    // there is a current connection.
    if (rt->current != nullptr) sql_stmt_destroy(r, rt);
    return nullptr;
  }
  r->flags |= STMT_BY_PREPARE | STMT_PREPARED;
  return r;
}

// ---- EXECUTE ----------------------------------------------------------------

namespace {

int plain_execute(sql_stmt* r, const sql_values& in, sql_runtime* rt) {
  int type = r->type;
  // Cursors are settled before the message goes out: on COMMIT the waiting insert rows must reach
  // the server while the transaction is still open.
  if (type == TYPE_COMMIT || type == TYPE_ROLLBACK) {
    if (sql_cursors_at_txn_end(type, rt) != 0) return sqlca.sqlcode;
  }
  if (opens_database(type)) sql_mark_db_statement(rt);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
  // A deferred statement has no id yet. Its prepare was just written by sql_prepare_send, so the
  // bind and execute simply continue that request.
  if (r->server_id >= 0 && sqli_send_id(r->server_id, rt) != 0) return sqlca.sqlcode;
  int failure = sql_send_values(&in, rt);
  if (failure != 0) {
    end_with_failure(r, failure, rt);
    return sqlca.sqlcode;
  }
  if (sqli_send_code(SQ_EXECUTE, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(r, 0, rt);
  // r->type is read again instead of the local copy, because the reply may have replaced a guessed
  // type. A deferred DATABASE enters with -1 and is recognised only at this point.
  if (sqlca.sqlcode >= 0 && is_database_statement(r->type)) sql_database_step(r->type, rt);
  return sqlca.sqlcode;
}

int procedure_with_outputs(sql_stmt* r, const sql_values& in, const sql_values& out, int flag,
                           sql_runtime* rt) {
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
  if (r->server_id >= 0 && sqli_send_id(r->server_id, rt) != 0) return sqlca.sqlcode;
  rt->pending_blobs = 0;
  if (has_entries(in) || in.value_count > 0) {
    if (sqli_send_bind(SQ_BIND, has_entries(in) ? &in.hosts : nullptr, in.values, in.value_count,
                       rt) != 0) {
      end_with_failure(r, sqlca.sqlcode, rt);
      return sqlca.sqlcode;
    }
    if (rt->pending_blobs > 0) {
      int rc = sql_send_blob_inputs(has_entries(in) ? in.hosts.entries : nullptr, in.hosts.count,
                                    in.values, in.value_count, rt);
      if (rc < 0) {
        // The server has been told to expect blob data, so the sequence is broken off explicitly
        // before the reply is read.
        sqli_send_code(SQ_BLOB_ABORT, rt);
        end_with_failure(r, rc, rt);
        return sqlca.sqlcode;
      }
    }
  }
  r->current_row = r->fetch_buffer;
  r->rows_in_buffer = 0;
  if (sqli_send_code(SQ_PROC_VALUES, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(r, 0, rt);
  if (sqlca.sqlcode < 0) return sqlca.sqlcode;
  // The warning says that the number of returned values differs from the number asked for. It is
  // saved now because copying the row can change the sqlca.
  bool more_or_fewer = sqlca.sqlwarn[3] == 'W';
  int returned = r->column_count;
  if (r->rows_in_buffer > 0) {
    r->current_row = r->fetch_buffer;
    sql_row_to_hosts(r, out.hosts.count, out.hosts.entries, nullptr, 0, flag, 0, 0, rt);
    r->rows_in_buffer = 0;
  } else if (sqlca.sqlcode == 0) {
    sql_set_error(SQL_E_NOT_FOUND);
  }
  // The values that fit have already been delivered when this error is set. With three values
  // returned into two hosts it is "too many", with one value "too few". The sqlca is cleared first
  // so that nothing of the row copy remains in it.
  if (more_or_fewer && sqlca.sqlcode >= 0) {
    sql_clear_sqlca(rt);
    sql_set_error(returned > out.hosts.count ? SQL_E_PROC_TOO_MANY : SQL_E_PROC_TOO_FEW);
  }
  return sqlca.sqlcode;
}

}  // namespace

extern "C" int sql_execute(sql_stmt* r, sqlda* input, const char* input_desc,
                           const sql_typed_list* input_values, sqlda* output,
                           const char* output_desc, int, int flag) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of(rt);
  if (r == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (r->lost) return sql_lost_record(r);
  if ((r->flags & STMT_DEFERRED) && r->server_id < 0) {
    if (r->text == nullptr || r->text[0] == nullptr) return sql_set_error(SQL_E_NOT_PREPARED);
    // A private copy is sent, so that the text stays valid whatever sql_prepare_send does to the
    // record's own list.
    std::string text = r->text[0];
    if (sql_prepare_send(r, text.c_str(), rt) != 0) return sqlca.sqlcode;
  }
  if (r->server_id < 0 && !(r->flags & STMT_DEFERRED)) return sql_set_error(SQL_E_NOT_PREPARED);
  // A statement with a declared cursor has to be run through that cursor, not executed directly.
  if (r->flags & STMT_HAS_CURSOR) return sql_set_error(SQL_E_CURSOR_DECLARED);
  sql_host_list own_in{r->input_count, r->input_list};
  sql_values in;
  if (sql_resolve_values(input_desc, input, &own_in, input_values, &in) != 0) return sqlca.sqlcode;
  if (r->type == TYPE_SELECT || r->type == TYPE_PROCEDURE) {
    sql_host_list own_out{r->output_count, r->output_list};
    sql_values out;
    if (sql_resolve_values(output_desc, output, &own_out, nullptr, &out) != 0) return sqlca.sqlcode;
    if (r->type == TYPE_SELECT) {
      // No pieces are needed, since the statement is either known to the server by id or its
      // prepare was just written. Release is false so that it can be executed again.
      return singleton(r, nullptr, in, out.hosts.count, out.hosts.entries, out.descriptor,
                       output_desc != nullptr, flag, false, rt);
    }
    // A procedure without output hosts is run like any other statement, by plain_execute.
    if (has_entries(out)) return procedure_with_outputs(r, in, out, flag, rt);
  }
  return plain_execute(r, in, rt);
}

// ---- static statements and singletons ------------------------------------------

extern "C" int sql_exec_static(sql_static_stmt* st, char* const* pieces, int input_count,
                               sqlvar* inputs, const sql_typed_list* input_values) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of(rt);
  if (st == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  // A static record starts out zeroed, and 0 would pass for a valid server id. Type 0 marks a
  // record that has not learned its type yet, so the id is made invalid.
  if (st->type == 0) st->server_id = -1;
  sql_stmt work{};
  sql_stmt_init(&work);
  work.flags = STMT_SKIP_COLUMNS;
  sql_values in{};
  in.hosts = sql_host_list{static_cast<short>(input_count), inputs};
  if (!has_entries(in) && input_values != nullptr && input_values->count > 0) {
    in.values = input_values->values;
    in.value_count = input_values->count;
  }
  // This goes by the type learned in the previous run. On a first run the type is 0, so the
  // release is sent along with the execute.
  bool keeps = is_database_statement(st->type) && st->type != TYPE_DB_OTHER;
  if (st->server_id < 0) {
    if (pieces == nullptr || pieces[0] == nullptr) return sql_set_error(SQL_E_NOT_PREPARED);
    if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
    if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
    if (sqli_send_text(pieces, input_count, rt) != 0 || sqli_send_code(SQ_DESCRIBE, rt) != 0) {
      return sqlca.sqlcode;
    }
  } else {
    if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
    if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
    if (sqli_send_id(st->server_id, rt) != 0) return sqlca.sqlcode;
  }
  // Text or id, values, execute and release are all written before one reply is read, so the
  // statement costs a single round trip.
  int failure = sql_send_values(&in, rt);
  if (failure == 0) {
    if (sqli_send_code(SQ_EXECUTE, rt) != 0) failure = sqlca.sqlcode;
  }
  if (failure == 0 && !keeps) {
    if (sqli_send_code(SQ_RELEASE, rt) != 0) failure = sqlca.sqlcode;
  }
  if (failure != 0) {
    // The server statement must not stay behind after a failed bind. The release is added only
    // while the sqlca shows no error, since a write that already failed would not carry it.
    if (!keeps && sqlca.sqlcode >= 0) sqli_send_code(SQ_RELEASE, rt);
    end_with_failure(&work, failure, rt);
  } else {
    sqli_read_reply(&work, 0, rt);
  }
  st->type = work.type;
  st->server_id = -1;  // sent as text the next time
  sql_stmt_reset(&work);
  if (failure == 0 && sqlca.sqlcode >= 0 && is_database_statement(st->type)) {
    sql_database_step(st->type, rt);
  }
  return sqlca.sqlcode;
}

namespace {

int singleton(sql_stmt* r, char* const* pieces, const sql_values& in, int output_count,
              sqlvar* outputs, sqlda* out_da, bool named_out, int flag, bool release,
              sql_runtime* rt) {
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
  // With an id or a pending deferred prepare the server has the text or is about to get it;
  // otherwise the pieces are sent now. The number of values goes with the text and must match what
  // is bound below.
  if (r->server_id >= 0 || (r->flags & STMT_DEFERRED)) {
    if (r->server_id >= 0 && sqli_send_id(r->server_id, rt) != 0) return sqlca.sqlcode;
  } else {
    if (pieces == nullptr || pieces[0] == nullptr) return sql_set_error(SQL_E_NOT_PREPARED);
    if (sqli_send_text(pieces, has_entries(in) ? in.hosts.count : in.value_count, rt) != 0 ||
        sqli_send_code(SQ_DESCRIBE, rt) != 0) {
      return sqlca.sqlcode;
    }
  }
  int failure = sql_send_values(&in, rt);
  if (failure != 0) {
    if (release) sqli_send_code(SQ_RELEASE, rt);
    end_with_failure(r, failure, rt);
    return sqlca.sqlcode;
  }
  r->current_row = r->fetch_buffer;
  r->rows_in_buffer = 0;
  // The end-of-data mark of an earlier run would be mistaken for this reply's, so it is cleared
  // before the fetch.
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_END_OF_DATA);
  if (sqli_send_code(SQ_FETCH_ONE, rt) != 0) return sqlca.sqlcode;
  if (release && sqli_send_code(SQ_RELEASE, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(r, 0, rt);
  if (sqlca.sqlcode == SQL_E_CONN_LOST || sqlca.sqlcode == SQL_E_CONN_FAILED) return sqlca.sqlcode;
  if (sqlca.sqlcode < 0) return sqlca.sqlcode;
  // One row at most is handed over, after which the buffer is marked empty so that a later call
  // does not deliver it again. An empty buffer turns into the not-found condition.
  if (r->rows_in_buffer > 0) {
    r->current_row = r->fetch_buffer;
    sql_row_to_hosts(r, output_count, outputs, out_da, named_out ? 1 : 0, flag, 0, 0, rt);
    r->rows_in_buffer = 0;
    r->current_row = r->fetch_buffer;
  } else if (r->flags & STMT_END_OF_DATA) {
    sql_set_error(SQL_E_NOT_FOUND);
  } else if (sqlca.sqlcode == 0) {
    sql_set_error(SQL_E_NOT_FOUND);
  }
  if (rt->current != nullptr && rt->current->db_flags[CONN_FLAG_ANSI] &&
      r->type == TYPE_SELECT_INTO_TEMP && sqlca.sqlcode == 0 && sqlca.sqlerrd[2] <= 0) {
    sql_set_error(SQL_E_NOT_FOUND);
  }
  if (release) sql_stmt_reset(r);
  return sqlca.sqlcode;
}

}  // namespace

extern "C" int sql_select_into(sql_stmt* record, char* const* pieces, int input_count,
                               sqlvar* inputs, int output_count, sqlvar* outputs, int flag) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of(rt);
  sql_stmt work{};
  sql_stmt* r = record;
  if (r != nullptr && r->lost) return sql_lost_record(r);
  if (r == nullptr) {
    sql_stmt_init(&work);
    r = &work;
  }
  sql_values in{};
  in.hosts = sql_host_list{static_cast<short>(input_count), inputs};
  int rc = singleton(r, pieces, in, output_count, outputs, nullptr, false, flag, true, rt);
  // singleton resets the record only when it runs to its end. This call covers its early returns,
  // and means that sql_stmt_reset must bear being called twice on the same record.
  if (r == &work) sql_stmt_reset(&work);
  return rc;
}

// ---- DESCRIBE -------------------------------------------------------------------

extern "C" void sql_free_sqlda(sqlda* d) {
  if (d == nullptr) return;
  // One free is enough because sql_describe puts the header, the entries and the names into a
  // single block. Entries filled by sql_describe_into own separate areas and do not fit this call.
  sql_mem_free(d);
}

extern "C" int sql_describe(sql_stmt* r, sqlda** out, const char* desc_name) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of(rt);
  // The pointer is cleared before the checks, so on failure the caller finds null and not an old
  // address.
  if (out != nullptr) *out = nullptr;
  if (r == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (r->lost) return sql_lost_record(r);
  if (r->flags & STMT_DEFERRED) {
    const sql_stmt* cursor = r->link;
    // A cursor whose OPEN is kept back (delayed-open state 1) has sent
    // nothing yet.
    bool described = cursor != nullptr
                         ? (cursor->flags & STMT_OPEN) != 0 && cursor->delayed_open != 1
                         : r->server_id >= 0;
    if (cursor != nullptr && cursor->delayed_open == 2) described = true;
    if (!described) return sql_set_error(SQL_E_NOT_DESCRIBED);
  }
  if (r->server_id < 0) return sql_set_error(SQL_E_NOT_PREPARED);
  // For other statements the type itself becomes the sqlcode, so describing an INSERT yields 6.
  // This is a result and not a failure; the column description is still built below.
  if (r->type != TYPE_SELECT) {
    sql_set_error(r->type);
    if (r->type == TYPE_WARN_A || r->type == TYPE_WARN_B) {
      sqlca.sqlwarn[0] = 'W';
      sqlca.sqlwarn[4] = 'W';
      sql_raise_warning(SQL_WARN_NOT_ANSI);
    }
  }
  int n = r->column_count;
  if (desc_name == nullptr) {
    if (out == nullptr) return sqlca.sqlcode;
    size_t names = 0;
    for (int i = 0; i < n; i++) names += strlen(column_name(r, i)) + 1;
    // Everything is sized in advance, because the names are packed after the entries. For columns
    // "id" and "name" the name area takes 3 + 5 = 8 bytes with the NULs. The data pointers stay
    // null, so the caller supplies the buffers.
    size_t size = sizeof(sqlda) + static_cast<size_t>(n) * sizeof(sqlvar) + names;
    auto* block = static_cast<char*>(sql_calloc(1, size));
    if (block == nullptr) return sql_set_error(SQL_E_NOMEM);
    auto* d = reinterpret_cast<sqlda*>(block);
    auto* vars = reinterpret_cast<sqlvar*>(block + sizeof(sqlda));
    char* name_area = block + sizeof(sqlda) + static_cast<size_t>(n) * sizeof(sqlvar);
    d->count = static_cast<short>(n);
    d->entries = n > 0 ? vars : nullptr;
    for (int i = 0; i < n; i++) {
      const sql_column_desc& c = r->columns[i];
      vars[i].type = c.type;
      vars[i].length = static_cast<short>(described_length(c.type, c.length));
      const char* name = column_name(r, i);
      size_t k = strlen(name);
      memcpy(name_area, name, k + 1);
      vars[i].name = name_area;
      name_area += k + 1;
    }
    *out = d;
  } else {
    sqlda* d = sql_find_descriptor(desc_name);
    if (d == nullptr) return sql_set_error(SQL_E_NO_DESCRIPTOR);
    if (sql_describe_into(r, d, rt) != 0) return sqlca.sqlcode;
  }
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_describe_into(const sql_stmt* r, sqlda* d, sql_runtime* rt) {
  int n = r->column_count;
  // Checked before any entry is touched, so a descriptor that is too small keeps its old contents.
  if (d->capacity < n) return sql_set_error(SQL_E_DESCRIPTOR_SMALL);
  for (int i = 0; i < n; i++) {
    const sql_column_desc& c = r->columns[i];
    sqlvar& v = d->entries[i];
    // Each entry owns its name and data as separate allocations, so the old ones are freed before
    // reuse. Clearing the entry next means that a failure below leaves either null or fresh
    // pointers, not freed ones.
    sql_mem_free(v.name);
    sql_mem_free(v.data);
    v = sqlvar{};
    v.type = static_cast<short>(c.type | (c.nullable ? 0 : SQLVAR_NOTNULL));
    v.length = static_cast<short>(described_length(c.type, c.length));
    v.name = sql_strdup(column_name(r, i));
    void* area = nullptr;
    if (v.name == nullptr || sql_alloc_value_area(&area, c.type, v.length, rt) != 0) {
      if (sqlca.sqlcode >= 0) sql_set_error(SQL_E_NOMEM);
      return sqlca.sqlcode;
    }
    v.data = static_cast<char*>(area);
  }
  // The count is set only after all entries are filled; on a failure it still has its previous
  // value.
  d->count = static_cast<short>(n);
  return 0;
}

// ---- transactions and databases ------------------------------------------------------

extern "C" int sql_begin_work(void) {
  SqlEntry entry;
  sql_runtime* rt = start(false);
  if (rt == nullptr) return result_of(rt);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sqli_send_code(SQ_BEGIN, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(nullptr, 0, rt);
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_commit_work(void) {
  SqlEntry entry;
  sql_runtime* rt = start(false);
  if (rt == nullptr) return result_of(rt);
  if (sql_cursors_at_txn_end(TYPE_COMMIT, rt) != 0) return sqlca.sqlcode;
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sqli_send_code(SQ_COMMIT, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(nullptr, 0, rt);
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_rollback_work(void) {
  SqlEntry entry;
  sql_runtime* rt = start(false);
  if (rt == nullptr) return result_of(rt);
  if (sql_cursors_at_txn_end(TYPE_ROLLBACK, rt) != 0) return sqlca.sqlcode;
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  // ROLLBACK has its own send function instead of a bare message code. As with COMMIT the cursors
  // were settled first, but here the waiting insert rows are dropped.
  if (sqli_send_rollback(rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(nullptr, 0, rt);
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_database(const char* name, int exclusive) {
  SqlEntry entry;
  sql_runtime* rt = start(false);
  if (rt == nullptr) return result_of(rt);
  sql_mark_db_statement(rt);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  sql_stmt blank{};
  sql_stmt_init(&blank);
  int rc = sqli_send_database(name, exclusive, rt);
  // A send that failed without an error in the sqlca has nothing to report and no reply is read;
  // with an error, the code goes on to finish the request.
  if (rc != 0 && sqlca.sqlcode >= 0) return sqlca.sqlcode;
  int failure = rc != 0 ? sqlca.sqlcode : 0;
  // The request is ended and its reply read even when the name did not
  // convert; the conversion failure is the outcome.
  sqli_read_reply(&blank, 0, rt);
  sql_stmt_reset(&blank);
  if (failure != 0) {
    if (sqlca.sqlcode >= 0) sql_set_error(failure);
    return sqlca.sqlcode;
  }
  if (sqlca.sqlcode >= 0) {
    if (conn_redirect(rt) != 0) return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
    sql_conn* c = rt->current;
    if (c != nullptr) {
      c->db_flags[CONN_FLAG_ANSI] = sqlca.sqlwarn[2] == 'W' ? 1 : 0;
      c->db_flags[CONN_FLAG_W7] = sqlca.sqlwarn[7] == 'W' ? 1 : 0;
      // The records belong to the database that was open before, so they are freed once the new
      // one is in place. Statement pointers held by the program are no longer usable afterwards.
      sql_free_all(rt);
      c->db_open = 1;
    }
  }
  return sqlca.sqlcode;
}

extern "C" int sql_close_database(void) {
  SqlEntry entry;
  sql_runtime* rt = start(false);
  if (rt == nullptr) return result_of(rt);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  // Cursors are closed while the database is still open on the server; if that fails, the database
  // is not closed.
  sql_close_all_cursors(rt);
  if (sqlca.sqlcode < 0) return sqlca.sqlcode;
  if (sqli_send_code(SQ_DBCLOSE, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(nullptr, 0, rt);
  // Reading the reply can end the connection, so it is looked up again. The records go even when
  // the server reported an error, but db_open is cleared only on success.
  if (rt->current != nullptr) {
    sql_free_all(rt);
    if (sqlca.sqlcode >= 0) rt->current->db_open = 0;
  }
  return sqlca.sqlcode;
}

// The pointer leads to the live area, not a copy; the next entry point clears it in start(), so
// values needed later must be saved.
extern "C" struct sqlca* sql_sqlca(void) { return &sqlca; }
extern "C" int sql_sqlcode(void) { return sqlca.sqlcode; }
