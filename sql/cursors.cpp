// Cursors: OPEN (with the kept-back OPEN of the optimised-open mode),
// sequential and scroll FETCH into host variables or host arrays, CLOSE,
// FREE, SET AUTOFREE, and what COMMIT and ROLLBACK do to open cursors.
#include <string.h>

#include <string>
#include <vector>

#include "base/env.h"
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

namespace {

enum {
  TYPE_SELECT = 2,
  TYPE_INSERT = 6,
  TYPE_PROCEDURE = 56,
  TYPE_DATABASE = 1,
  TYPE_START_DATABASE = 38,
  TYPE_COMMIT = 35,
  TYPE_ROLLBACK = 36,
  MIN_FETCH_BUFFER = 4096,
  FETCH_BUFFER_MAX = 32767
};

// Besides clearing sqlca, this sets the row count in sqlerrd[2] to 0, so an array FETCH that fails
// does not show the rows of an earlier one.
sql_runtime* start() {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  if (sql_clear_sqlca(rt) != 0) return nullptr;
  sqlca.sqlerrd[2] = 0;
  return rt;
}

int result_of() { return sqlca.sqlcode != 0 ? sqlca.sqlcode : -1; }

bool ansi(sql_runtime* rt) {
  return rt->current != nullptr && rt->current->db_flags[CONN_FLAG_ANSI] != 0;
}

bool autofree_wanted(const sql_stmt* r, sql_runtime* rt) {
  return (r->flags & STMT_AUTOFREE_WANTED) || (rt->options & RT_OPT_AUTOFREE_ON);
}

bool has_cap(sql_runtime* rt, int cap) {
  return rt->current != nullptr && (rt->current->capabilities & cap) != 0;
}

// The cursor and the statement it is declared on go.
void destroy_pair(sql_stmt* r, sql_runtime* rt) {
  // The link is read before r goes. Both records are gone afterwards, so a caller must not touch
  // either of them.
  sql_stmt* st = r->link;
  sql_stmt_destroy(r, rt);
  if (st != nullptr) sql_stmt_destroy(st, rt);
}

bool deferred_statement(const sql_stmt* r, sql_runtime* rt) {
  return r->link != nullptr &&
         ((r->link->flags & STMT_DEFERRED) || (rt->options & RT_OPT_DEFERRED_PREPARE));
}

// A copy of the input sqlda in one block: entries, values, indicators and
// names.
sqlda* keep_input(const sqlda* in) {
  // A kept-back OPEN is sent with the first FETCH, when the program's variables may have changed;
  // the copy holds the values as they were at OPEN. One block means that a single sql_mem_free in
  // drop_kept releases it all.
  if (in == nullptr) return nullptr;
  size_t size = sizeof(sqlda) + static_cast<size_t>(in->count > 0 ? in->count : 0) * sizeof(sqlvar);
  for (int i = 0; i < in->count; i++) {
    const sqlvar& v = in->entries[i];
    int n = v.data != nullptr ? sql_host_length(v.type & SQLVAR_TYPE_MASK, v.length) : 0;
    if (n < 0) n = 0;
    // The two extra eights leave room for the alignment steps below, each of which takes at most 7
    // bytes.
    size += static_cast<size_t>(n) + 8 + sizeof(short) + (v.name ? strlen(v.name) + 1 : 0) + 8;
  }
  auto* block = static_cast<char*>(sql_calloc(1, size));
  if (block == nullptr) return nullptr;
  auto* d = reinterpret_cast<sqlda*>(block);
  *d = *in;
  auto* vars = reinterpret_cast<sqlvar*>(block + sizeof(sqlda));
  d->entries = in->count > 0 ? vars : nullptr;
  char* p =
      block + sizeof(sqlda) + static_cast<size_t>(in->count > 0 ? in->count : 0) * sizeof(sqlvar);
  for (int i = 0; i < in->count; i++) {
    const sqlvar& v = in->entries[i];
    // The entry is copied whole, then its data, indicator and name pointers, where not null, are
    // turned to the copies inside the block.
    vars[i] = v;
    int n = v.data != nullptr ? sql_host_length(v.type & SQLVAR_TYPE_MASK, v.length) : 0;
    if (n < 0) n = 0;
    // Moves up to the next multiple of 8: an address with remainder 5 advances by 3, one with
    // remainder 0 stays.
    p += (8 - reinterpret_cast<uintptr_t>(p) % 8) % 8;
    if (v.data != nullptr) {
      memcpy(p, v.data, static_cast<size_t>(n));
      vars[i].data = p;
      p += n;
    }
    p += (8 - reinterpret_cast<uintptr_t>(p) % 8) % 8;
    if (v.indicator != nullptr) {
      memcpy(p, v.indicator, sizeof(short));
      vars[i].indicator = reinterpret_cast<short*>(p);
      p += sizeof(short);
    }
    if (v.name != nullptr) {
      size_t k = strlen(v.name) + 1;
      memcpy(p, v.name, k);
      vars[i].name = p;
      p += k;
    }
    vars[i].ind_data = nullptr;  // held indicators are read into the short
  }
  return d;
}

// Resets delayed_open too, so callers that need the old state have to read it first.
void drop_kept(sql_stmt* r) {
  sql_mem_free(r->kept_desc_name);
  r->kept_desc_name = nullptr;
  sql_mem_free(r->kept_input);
  r->kept_input = nullptr;
  r->delayed_open = 0;
}

// The error and autofree handling at the end of an OPEN.
int open_outcome(sql_stmt* r, bool autofree_sent, sql_runtime* rt) {
  // An error takes the open mark back. For SQL_E_AUTOFREE_PREPARED after an autofree was sent,
  // cursor and statement are both destroyed, so r must not be used after this call.
  if (sqlca.sqlcode < 0) {
    r->flags = static_cast<unsigned short>(r->flags & ~(STMT_OPEN | STMT_END_OF_DATA));
    if (sqlca.sqlcode == SQL_E_AUTOFREE_PREPARED && autofree_sent) destroy_pair(r, rt);
    return sqlca.sqlcode;
  }
  r->flags =
      static_cast<unsigned short>((r->flags | STMT_OPEN | STMT_SHARES_ID) & ~STMT_END_OF_DATA);
  diag_record_condition(rt);
  return sqlca.sqlcode;
}

}  // namespace

// The kept-back OPEN needs the connection's setting and a server with CONN_CAP_V6, and does not
// apply to insert cursors. The answer can change once a reply has told the type, so sql_open asks
// again after its describe.
extern "C" int sql_optofc_applies(const sql_stmt* r, sql_runtime* rt) {
  sql_conn* c = rt->current;
  if (c == nullptr || !c->optofc || (c->capabilities & CONN_CAP_V6) == 0) return 0;
  return r->type != TYPE_INSERT ? 1 : 0;
}

// With the optimised open and a normal mode, this only stores the input and sets delayed_open to
// 1. The first FETCH sets it to 2 and calls again with SQL_OPEN_KEPT_BACK, which writes the OPEN
// but leaves the reply to the fetch; 3 means that the first FETCH is past. In other cases, and for
// typed values, the OPEN is sent and its reply read here.
extern "C" int sql_open(sql_stmt* r, sqlda* input, const char* input_desc,
                        const sql_typed_list* input_values, int mode, int flag) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (r == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (r->lost) return sql_lost_record(r);
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  bool optofc = sql_optofc_applies(r, rt) != 0;
  bool on_deferred = deferred_statement(r, rt);
  bool sent_describe_111 = false;
  bool just_prepared = false;
  // A deferred statement is prepared with the OPEN that is sent: now, or
  // with the first FETCH when the OPEN is kept back.
  if (on_deferred && (!optofc || mode == SQL_OPEN_KEPT_BACK)) {
    sql_stmt* st = r->link;
    if (st->server_id >= 0) {
      // The statement is on the server already, so the cursor uses its number instead of preparing
      // the text again.
      r->server_id = st->server_id;
      r->flags |= STMT_SHARES_ID;
    } else if (r->server_id < 0) {
      if (st->text == nullptr || st->text[0] == nullptr) return sql_set_error(SQL_E_NO_RECORD);
      std::string text = st->text[0];
      if (sql_prepare_send(st, text.c_str(), rt) != 0) return open_outcome(r, false, rt);
      r->type = st->type;
      just_prepared = true;
      sent_describe_111 = has_cap(rt, CONN_CAP_DEFERRED_DESCRIBE);
    }
  }
  r->open_options = static_cast<unsigned char>(r->open_options & ~STMT_OPEN_SERVER_CLOSED);
  // Under autofree a cursor that was read to its end is not opened again: both records are
  // destroyed and the caller gets an error.
  if (has_cap(rt, CONN_CAP_AUTOFREE) && optofc && autofree_wanted(r, rt) &&
      (r->flags & STMT_OPEN) && (r->flags & STMT_END_OF_DATA)) {
    destroy_pair(r, rt);
    return sql_set_error(SQL_E_NO_RECORD);
  }
  if (r->text == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  sql_host_list own{r->input_count, r->input_list};
  sql_values in;
  if (sql_resolve_values(input_desc, input, &own, input_values, &in) != 0) return sqlca.sqlcode;
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_SCROLL_FAILED);

  // Without a server number there is nothing to open yet, so the text is sent and described first.
  if (r->server_id < 0 && !just_prepared && !(on_deferred && optofc)) {
    if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
    if (sqli_send_text(r->text, sql_count_markers(r->text), rt) != 0)
      return open_outcome(r, false, rt);
    bool deferred_on = (rt->options & RT_OPT_DEFERRED_PREPARE) != 0;
    int describe = ((has_cap(rt, CONN_CAP_DEFERRED_DESCRIBE) && deferred_on) || on_deferred)
                       ? SQ_DEFERRED_DESCRIBE
                       : SQ_DESCRIBE;
    if (sqli_send_code(describe, rt) != 0 || sqli_send_code(SQ_AFTER_DESCRIBE, rt) != 0) {
      return open_outcome(r, false, rt);
    }
    sent_describe_111 = describe == SQ_DEFERRED_DESCRIBE;
    // With deferred prepare and no optimised open, the reply is not awaited here: the describe and
    // the OPEN go out before one reply is read.
    if (!(deferred_on && !optofc)) {
      sqli_read_reply(r, 0, rt);
      sent_describe_111 = false;
      if (sqlca.sqlcode < 0) return open_outcome(r, false, rt);
      optofc = sql_optofc_applies(r, rt) != 0;  // the type is known now
    } else {
      just_prepared = true;
    }
  }
  if (r->type == TYPE_INSERT && mode == SQL_OPEN_NO_INSERT) return sql_set_error(SQL_E_OPEN_INSERT);

  if (optofc && mode != SQL_OPEN_KEPT_BACK) {
    if (r->delayed_open == 1) {
      // A second OPEN before any FETCH is an error in an ANSI database; elsewhere it replaces the
      // kept input.
      if (ansi(rt)) return sql_set_error(SQL_E_OPTOFC_REOPEN);
    }
    bool typed_only = in.hosts.count <= 0 && in.value_count > 0;
    if (!typed_only) {
      drop_kept(r);
      // Only the name of a descriptor is kept, so its values are read at the first FETCH, while an
      // sqlda is copied with its present values.
      if (input_desc != nullptr) {
        r->kept_desc_name = sql_strdup(input_desc);
        if (r->kept_desc_name == nullptr) return sql_set_error(SQL_E_NOMEM);
      } else if (input != nullptr) {
        r->kept_input = keep_input(input);
        if (r->kept_input == nullptr) return sql_set_error(SQL_E_NOMEM);
      }
      r->open_options = static_cast<unsigned char>((r->open_options & ~STMT_OPEN_USE_87) |
                                                   (flag ? STMT_OPEN_USE_87 : 0));
      r->delayed_open = 1;
      // The cursor counts as open for the program although no OPEN has been sent; delayed_open 1
      // tells sql_close and sql_free that the server has nothing to close.
      r->flags = static_cast<unsigned short>((r->flags | STMT_OPEN) & ~STMT_END_OF_DATA);
      diag_record_condition(rt);
      return 0;
    }
    optofc = false;  // typed values are not kept: the OPEN goes now
  }

  // The open itself.
  if (r->type == TYPE_INSERT && (r->flags & STMT_OPEN) && sql_insert_rows_waiting(r)) {
    // Reopening an insert cursor first sends the rows still waiting in its buffer; if that fails,
    // the new OPEN is not sent.
    if (sql_insert_flush_rows(r, rt) < 0) return open_outcome(r, false, rt);
  }
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (sql_check_values(&in, rt) != 0) return sqlca.sqlcode;
  // The number goes out only if it is known and no describe still unanswered comes before it.
  bool send_id = r->server_id >= 0 && !sent_describe_111 &&
                 !(on_deferred && !(r->flags & STMT_SHARES_ID) && just_prepared);
  if (send_id && sqli_send_id(r->server_id, rt) != 0) return open_outcome(r, false, rt);
  if (sqli_send_cursor_name(r, rt) != 0) return open_outcome(r, false, rt);
  if ((r->flags & STMT_SCROLL) && sqli_send_code(SQ_SCROLL, rt) != 0)
    return open_outcome(r, false, rt);
  if ((r->flags & STMT_WITH_HOLD) && sqli_send_code(SQ_HOLD, rt) != 0)
    return open_outcome(r, false, rt);
  int failure = 0;
  if (r->type != TYPE_INSERT) {
    failure = sql_send_values(&in, rt);
    // The block is now empty: with first_row and last_row at 0, scroll cannot serve a position
    // from the rows of an earlier opening.
    r->rows_in_buffer = 0;
    r->current_row = r->fetch_buffer;
    r->first_row = r->last_row = 0;
  }
  bool autofree_sent = false;
  // The autofree request precedes the OPEN code, and the mark on both records tells later closes
  // not to send a release of their own.
  if (failure == 0 && has_cap(rt, CONN_CAP_AUTOFREE) && r->type != TYPE_INSERT &&
      autofree_wanted(r, rt)) {
    if (sqli_send_code(SQ_AUTOFREE, rt) != 0) return open_outcome(r, false, rt);
    r->flags |= STMT_AUTOFREE_SENT;
    if (r->link != nullptr) r->link->flags |= STMT_AUTOFREE_SENT;
    autofree_sent = true;
  }
  // Part of the request is written already, so its reply is read before the failure is reported.
  if (failure != 0) {
    if (ansi(rt)) sqli_send_code(SQ_RELEASE, rt);
    sqli_read_reply(r, 0, rt);
    if (sqlca.sqlcode >= 0 || rt->current != nullptr) sql_set_error(failure);
    return open_outcome(r, autofree_sent, rt);
  }
  bool use_87 = has_cap(rt, CONN_CAP_V6) && flag;
  if (sqli_send_code(use_87 ? SQ_OPEN2 : SQ_OPEN, rt) != 0)
    return open_outcome(r, autofree_sent, rt);
  // A kept-back OPEN is answered together with the first fetch, so its reply is read there and not
  // here.
  if (!(mode == SQL_OPEN_KEPT_BACK)) sqli_read_reply(r, 0, rt);
  if (r->type == TYPE_INSERT && sqlca.sqlcode >= 0) {
    r->current_row = r->fetch_buffer;
    // For an insert cursor the counter starts at the number of whole rows that fit: 4096 bytes and
    // rows of 100 give 40.
    r->rows_in_buffer =
        static_cast<short>(r->tuple_size > 0 ? r->fetch_buffer_size / r->tuple_size : 0);
  }
  return open_outcome(r, autofree_sent, rt);
}

// ---- FETCH ------------------------------------------------------------------------

namespace {

struct Outputs {
  int count = 0;
  sqlvar* entries = nullptr;
  sqlda* descriptor = nullptr;
};

// Hands out the row at current row.
int hand_out(sql_stmt* r, const Outputs& out, int flag, sql_runtime* rt) {
  if (r->current_row == nullptr || r->fetch_buffer == nullptr || r->tuple_size <= 0) {
    return sql_set_error(SQLI_E_PROTOCOL);
  }
  // Row numbers and counts come from the server: the row handed out must
  // lie inside the buffer.
  long offset = r->current_row - r->fetch_buffer;
  // With rows of 100 bytes in a buffer of 4096, offset 3900 passes, but 4000 does not, since 4000
  // + 100 lies past the end.
  if (offset < 0 || offset + r->tuple_size > r->fetch_buffer_size) {
    r->rows_in_buffer = 0;
    r->current_row = r->fetch_buffer;
    return sql_set_error(SQLI_E_PROTOCOL);
  }
  // Under deferred prepare with the optimised open, the kept-back OPEN
  // brought the first description: a named descriptor takes it before its
  // first row.
  if (out.descriptor != nullptr && r->delayed_open == 2 &&
      (rt->options & RT_OPT_DEFERRED_PREPARE) && sql_optofc_applies(r, rt) &&
      sql_describe_into(r, out.descriptor, rt) != 0) {
    return sqlca.sqlcode;
  }
  int rc = 0;
  if (out.count > 0 || out.descriptor != nullptr) {
    // A named descriptor takes character values at their exact lengths.
    rc = sql_row_to_hosts(r, out.count, out.entries, out.descriptor,
                          out.descriptor != nullptr ? 1 : 0, flag, 0, 0, rt);
  }
  // The position moves on even when the conversion failed, so the next FETCH takes the next row.
  r->rows_in_buffer--;
  r->current_row += r->tuple_size;
  return rc != 0 ? sqlca.sqlcode : 0;
}

int buffer_size_for_request(sql_stmt* r, sql_runtime* rt) {
  int size = r->fetch_buffer_size;
  bool deferred = (rt->options & RT_OPT_DEFERRED_PREPARE) && sql_optofc_applies(r, rt);
  // When no buffer size is known yet under deferred prepare, one is chosen here: FET_BUF_SIZE of
  // 1000 gives 4096, 16384 gives 16384 and 100000 gives 32767.
  if (deferred && size == 0) {
    size = MIN_FETCH_BUFFER;
    if (const char* text = env_get("FET_BUF_SIZE")) {
      long v = strtol(text, nullptr, 10);
      if (v > size) size = v > FETCH_BUFFER_MAX ? FETCH_BUFFER_MAX : static_cast<int>(v);
    }
  }
  return size;
}

// In this state the kept-back OPEN has brought no server number yet, so none can be sent ahead of
// the fetch.
bool kept_open_of_deferred(const sql_stmt* r, sql_runtime* rt) {
  return r->delayed_open == 2 && r->server_id < 0 && deferred_statement(r, rt);
}

// Fills the buffer with the next block of rows.
int refill(sql_stmt* r, const Outputs& out, sql_runtime* rt) {
  int array = sql_fetch_array_size();
  if (array > 0 && out.descriptor == nullptr && r->tuple_size > 0) {
    long want = static_cast<long>(r->tuple_size) * array;
    // A block is limited to 32767 bytes: rows of 100 and an array of 500 want 50000, so the array
    // size is set to 327 rows.
    if (want > FETCH_BUFFER_MAX) {
      sql_set_fetch_array_size(FETCH_BUFFER_MAX / r->tuple_size);
      want = FETCH_BUFFER_MAX;
    }
    // A buffer shared with the linked statement is not replaced, because that statement would keep
    // a pointer to freed memory.
    if (r->fetch_buffer_size < want &&
        (r->link == nullptr || r->link->fetch_buffer != r->fetch_buffer)) {
      char* b = static_cast<char*>(sql_calloc(1, static_cast<size_t>(want)));
      if (b == nullptr) return sql_set_error(SQL_E_NOMEM);
      sql_mem_free(r->fetch_buffer);
      r->fetch_buffer = b;
      r->fetch_buffer_size = static_cast<short>(want);
    }
  }
  r->current_row = r->fetch_buffer;
  r->rows_in_buffer = 0;
  if (conn_ensure(nullptr, rt) != 0 && r->delayed_open != 2) return sqlca.sqlcode;
  if (!kept_open_of_deferred(r, rt) && r->server_id >= 0 && sqli_send_id(r->server_id, rt) != 0) {
    return sqlca.sqlcode;
  }
  if (sqli_send_fetch(buffer_size_for_request(r, rt), rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(r, 0, rt);
  if (r->link != nullptr && r->link->fetch_buffer == r->fetch_buffer) {
    r->link->rows_in_buffer = r->rows_in_buffer;
  }
  r->current_row = r->fetch_buffer;
  if (sqlca.sqlcode == SQL_E_AUTOFREE_PREPARED && (r->flags & STMT_AUTOFREE_SENT)) {
    destroy_pair(r, rt);
    return sqlca.sqlcode;
  }
  return sqlca.sqlcode;
}

// Moves the whole block into host arrays, one row after the other, and then the blobs of those
// rows. The entries are put back from saved after each part, so the caller's list ends as it
// began.
int move_array(sql_stmt* r, const Outputs& out, int flag, sql_runtime* rt) {
  int rows = r->rows_in_buffer;
  std::vector<sqlvar> saved(out.entries, out.entries + (out.count > 0 ? out.count : 0));
  for (int i = 0; i < out.count; i++) {
    // Checked before any row is moved, so an entry without a usable width is refused with the
    // arrays still unchanged.
    if (sql_host_length(out.entries[i].type & SQLVAR_TYPE_MASK, out.entries[i].length) <= 0) {
      return sql_set_error(SQL_E_NO_WIDTH);
    }
  }
  for (int i = 0; i < rows && sqlca.sqlcode >= 0; i++) {
    if (sql_row_to_hosts(r, out.count, out.entries, nullptr, 0, flag, 1, i == 0 ? 0 : 1, rt) != 0)
      break;
    r->current_row += r->tuple_size;
    r->rows_in_buffer--;
  }
  for (int i = 0; i < out.count; i++) out.entries[i] = saved[static_cast<size_t>(i)];
  sql_host_list hosts{static_cast<short>(out.count), out.entries};
  if (sqlca.sqlcode >= 0 && blob_array_count(r, &hosts, rows) > 0) {
    if (blob_array_request(r, rows, &hosts, nullptr, rt) == 0) {
      blob_array_read(r, rows, &hosts, nullptr, flag, 1, rt);
      blob_array_end(rt, r);
    }
    for (int i = 0; i < out.count; i++) out.entries[i] = saved[static_cast<size_t>(i)];
  }
  if (sqlca.sqlcode >= 0) sqlca.sqlerrd[2] = rows;
  return sqlca.sqlcode;
}

// Uses up the rows in the buffer first; only an empty buffer leads to a request, and not even then
// once the end of data is known.
int sequential(sql_stmt* r, const Outputs& out, int flag, sql_runtime* rt) {
  bool refilled = false;
  if (r->rows_in_buffer <= 0) {
    if (r->flags & STMT_END_OF_DATA) {
      if ((r->open_options & STMT_OPEN_SERVER_CLOSED) && (r->flags & STMT_AUTOFREE_SENT) &&
          !(r->flags & STMT_SCROLL)) {
        destroy_pair(r, rt);
      }
      return sql_set_error(SQL_E_NOT_FOUND);
    }
    if (refill(r, out, rt) < 0) return sqlca.sqlcode;
    refilled = true;
    if (r->rows_in_buffer <= 0) {
      if (sql_fetch_array_size() > 0) sqlca.sqlerrd[2] = 0;
      return sqlca.sqlcode < 0 ? sqlca.sqlcode : sql_set_error(SQL_E_NOT_FOUND);
    }
  }
  int rc;
  // Arrays are filled only through host variables; a named descriptor gets one row for each FETCH.
  if (sql_fetch_array_size() > 0 && out.descriptor == nullptr && out.count > 0) {
    rc = move_array(r, out, flag, rt);
  } else {
    rc = hand_out(r, out, flag, rt);
  }
  if (rc == 0 && sqlca.sqlcode == 0 && !refilled) diag_record_condition(rt);
  return sqlca.sqlcode;
}

int ask_server(sql_stmt* r, int direction, int position, bool prior, const Outputs& out, int flag,
               sql_runtime* rt) {
  // The old position is saved so that a failed or empty answer can put the cursor back where it
  // was.
  short rows = r->rows_in_buffer;
  // An offset, not a pointer: the reply may bring a new buffer.
  long row = r->current_row != nullptr && r->fetch_buffer != nullptr
                 ? r->current_row - r->fetch_buffer
                 : 0;
  int first = r->first_row, last = r->last_row;
  r->rows_in_buffer = 0;
  r->current_row = r->fetch_buffer;
  r->first_row = r->last_row = 0;  // the reply's position tells the new block
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (r->server_id >= 0 && !kept_open_of_deferred(r, rt) && sqli_send_id(r->server_id, rt) != 0) {
    return sqlca.sqlcode;
  }
  int size = buffer_size_for_request(r, rt);
  if (sqli_send_scroll_fetch(direction, position, size, rt) != 0) return sqlca.sqlcode;
  sqli_read_reply(r, 0, rt);
  if (sqlca.sqlcode < 0 || r->rows_in_buffer <= 0) {
    // After an error, scroll sees this mark and asks the server for NEXT, PRIOR and ABSOLUTE
    // instead of using the rows held.
    if (sqlca.sqlcode < 0) r->flags |= STMT_SCROLL_FAILED;
    r->rows_in_buffer = rows;
    r->current_row = r->fetch_buffer != nullptr && row >= 0 && row <= r->fetch_buffer_size
                         ? r->fetch_buffer + row
                         : r->fetch_buffer;
    // The saved offset does not fit the present buffer, so the rows are given up rather than read
    // from a wrong place.
    if (r->current_row == r->fetch_buffer && row != 0) r->rows_in_buffer = 0;
    r->first_row = first;
    r->last_row = last;
    return sqlca.sqlcode < 0 ? sqlca.sqlcode : sql_set_error(SQL_E_NOT_FOUND);
  }
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_SCROLL_FAILED);
  if (prior) {
    // The wanted row is the last of the block: with 5 rows of 100 bytes it starts at 400. The rows
    // before it stay in the buffer for further PRIOR fetches.
    r->current_row = r->fetch_buffer + static_cast<long>(r->rows_in_buffer - 1) * r->tuple_size;
    r->rows_in_buffer = 1;
  } else {
    r->current_row = r->fetch_buffer;
  }
  return hand_out(r, out, flag, rt);
}

// Serves the request from the block when it holds the wanted row, else asks the server. FIRST and
// RELATIVE are turned into an absolute position. A position in a host variable takes precedence
// over the one in spec.
int scroll(sql_stmt* r, const sql_host_list* position, const Outputs& out,
           const sql_fetch_spec& spec, sql_runtime* rt) {
  int pos = spec.position;
  if (position != nullptr && position->count > 0 && position->entries != nullptr) {
    const sqlvar& v = position->entries[0];
    typed_value tv;
    int32_t n = 0;
    if ((v.type & SQLVAR_TYPE_MASK) == SQL_HOST_LONG ||
        (v.type & SQLVAR_TYPE_MASK) == SQL_HOST_INT) {
      memcpy(&n, v.data, sizeof n);
      pos = n;
    } else if (sql_hostvar_to_value(v.data, v.type, &tv, v.length, v.indicator) == 0) {
      pos = value_to_int(&tv);
    }
  }
  int direction = spec.direction;
  // With rows 11 to 20 in the block and 7 not yet handed out, this gives 20 - 7 = 13.
  int current = r->last_row - r->rows_in_buffer;  // the row handed out last
  long offset = r->current_row != nullptr && r->fetch_buffer != nullptr
                    ? r->current_row - r->fetch_buffer
                    : 0;
  bool failed = (r->flags & STMT_SCROLL_FAILED) != 0;
  switch (direction) {
    case SQL_FETCH_NEXT:
      if (r->rows_in_buffer > 0 && !failed) return hand_out(r, out, spec.flag, rt);
      return ask_server(r, SQL_FETCH_NEXT, 0, false, out, spec.flag, rt);
    case SQL_FETCH_PRIOR:
      // The pointer stands past the row handed out last, so the one before it lies two rows back:
      // with rows of 100 bytes, offset 300 becomes 100. The count grows by 2, and hand_out takes 1
      // off.
      if (!failed && r->tuple_size > 0 && offset >= 2L * r->tuple_size) {
        r->current_row -= 2 * r->tuple_size;
        r->rows_in_buffer = static_cast<short>(r->rows_in_buffer + 2);
        return hand_out(r, out, spec.flag, rt);
      }
      if (current > 1 || failed) return ask_server(r, SQL_FETCH_PRIOR, 0, true, out, spec.flag, rt);
      return sql_set_error(SQL_E_NOT_FOUND);
    case SQL_FETCH_FIRST:
      direction = SQL_FETCH_ABSOLUTE;
      pos = 1;
      break;
    case SQL_FETCH_RELATIVE:
      direction = SQL_FETCH_ABSOLUTE;
      pos = current + pos;
      break;
    case SQL_FETCH_LAST: return ask_server(r, SQL_FETCH_LAST, 0, false, out, spec.flag, rt);
    case SQL_FETCH_CURRENT:
      // hand_out has moved past the current row, so one step back gives it again; with less than
      // one row behind the pointer there is no current row.
      if (r->first_row > 0 && r->tuple_size > 0 && offset >= r->tuple_size) {
        r->current_row -= r->tuple_size;
        r->rows_in_buffer++;
        return hand_out(r, out, spec.flag, rt);
      }
      return sql_set_error(SQL_E_FETCH_CURRENT);
    case SQL_FETCH_ABSOLUTE: break;
    default: return sql_set_error(SQL_E_NOT_SCROLL);
  }
  if (pos <= 0) return sql_set_error(SQL_E_NOT_FOUND);
  if (!failed && r->first_row > 0 && pos >= r->first_row && pos <= r->last_row) {
    // Row 13 in a block of 11 to 20 lies 2 rows in, and 20 - 13 + 1 = 8 rows count as waiting
    // until hand_out takes it.
    r->current_row = r->fetch_buffer + static_cast<long>(pos - r->first_row) * r->tuple_size;
    r->rows_in_buffer = static_cast<short>(r->last_row - pos + 1);
    return hand_out(r, out, spec.flag, rt);
  }
  return ask_server(r, SQL_FETCH_ABSOLUTE, pos, false, out, spec.flag, rt);
}

}  // namespace

extern "C" int sql_fetch(sql_stmt* r, const sql_host_list* position, sqlda* output,
                         const char* output_desc, const sql_fetch_spec* spec) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (r == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (r->lost) return sql_lost_record(r);
  sql_fetch_spec next{0, SQL_FETCH_NEXT, 0};
  const sql_fetch_spec& s = spec != nullptr ? *spec : next;
  if (sql_optofc_applies(r, rt)) {
    if (r->delayed_open == 0 && !(r->flags & STMT_OPEN)) return sql_set_error(SQL_E_FETCH_NOT_OPEN);
    if (r->delayed_open == 1) {
      // Set before sql_open and the fetch, because refill and hand_out learn from the 2 that the
      // OPEN travels with this request.
      r->delayed_open = 2;
      std::string desc = r->kept_desc_name ? r->kept_desc_name : "";
      int rc = sql_open(r, r->kept_input, r->kept_desc_name ? desc.c_str() : nullptr, nullptr,
                        SQL_OPEN_KEPT_BACK, (r->open_options & STMT_OPEN_USE_87) ? 1 : 0);
      if (rc < 0) {
        // With this reset, a later FETCH does not send the kept OPEN a second time.
        r->delayed_open = 0;
        return rc;
      }
      sql_clear_sqlca(rt);
    } else if (r->delayed_open == 2) {
      r->delayed_open = 3;
    }
  }
  if (!(r->flags & STMT_OPEN)) return sql_set_error(SQL_E_FETCH_NOT_OPEN);
  if (r->type != TYPE_SELECT && r->type != TYPE_PROCEDURE && r->type != -1) {
    return sql_set_error(SQL_E_NO_ROWS_STATEMENT);
  }
  Outputs out;
  // A descriptor name takes precedence, then the sqlda of this call, and last the output list of
  // the cursor itself.
  if (output_desc != nullptr) {
    out.descriptor = sql_find_descriptor(output_desc);
    if (out.descriptor == nullptr) return sql_set_error(SQL_E_NO_DESCRIPTOR);
  } else if (output != nullptr) {
    out.count = output->count;
    out.entries = output->entries;
  } else {
    out.count = r->output_count;
    out.entries = r->output_list;
  }
  int rc;
  if (r->flags & STMT_SCROLL) {
    rc = scroll(r, position, out, s, rt);
  } else {
    if (s.direction != SQL_FETCH_NEXT) return sql_set_error(SQL_E_NOT_SCROLL);
    rc = sequential(r, out, s.flag, rt);
  }
  if (r->delayed_open == 2) r->delayed_open = 3;
  return rc != 0 ? sqlca.sqlcode : sqlca.sqlcode;
}

// ---- CLOSE and FREE -------------------------------------------------------------

namespace {

// The close step: 4 and 10 (and 11 for a cursor on a text); reply.
int close_step(sql_stmt* r, bool release, sql_runtime* rt) {
  if (r->type == TYPE_INSERT && sql_insert_rows_waiting(r)) {
    if (sql_insert_flush_rows(r, rt) < 0) return sqlca.sqlcode;
  }
  if (conn_ensure(nullptr, rt) != 0) return sqlca.sqlcode;
  if (r->server_id >= 0 && sqli_send_id(r->server_id, rt) != 0) return sqlca.sqlcode;
  if (sqli_send_code(SQ_CLOSE, rt) != 0) return sqlca.sqlcode;
  // A cursor on a text has no separate statement record, so closing it releases the server
  // statement too; a cursor on a prepared statement leaves that for the next OPEN.
  bool on_text = !(r->flags & STMT_PREPARED) && r->link == nullptr;
  if ((release || on_text) && r->server_id >= 0 && !(r->flags & STMT_AUTOFREE_SENT)) {
    if (sqli_send_code(SQ_RELEASE, rt) != 0) return sqlca.sqlcode;
  }
  // The reply of a plain close holds nothing for the record: an optimised-
  // message connection sends it with the next request.
  sqli_read_reply(r, (r->flags & STMT_AUTOFREE_SENT) ? SQLI_REPLY_NOW : SQLI_REPLY_QUEUE, rt);
  if (rt->current == nullptr) return sqlca.sqlcode;  // the connection went
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_OPEN);
  if (r->flags & STMT_AUTOFREE_SENT) {
    destroy_pair(r, rt);
    return sqlca.sqlcode;
  }
  if (on_text || release) sql_stmt_reset(r);
  // sql_free reads this mark together with STMT_AUTOFREE_SENT and then sends no release.
  r->flags |= STMT_CLOSED_ON_SERVER;
  if (r->link != nullptr) r->link->flags |= STMT_CLOSED_ON_SERVER;
  return sqlca.sqlcode;
}

}  // namespace

extern "C" int sql_close(sql_stmt* r) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (r != nullptr && r->lost) return sql_lost_record(r);
  if (r == nullptr || (r->text == nullptr && !(r->flags & STMT_PREPARED))) {
    return sql_set_error(SQL_E_NO_RECORD);
  }
  // Closing a cursor that is not open is an error only in an ANSI database.
  if (!(r->flags & STMT_OPEN)) {
    if (ansi(rt)) return sql_set_error(SQL_E_CLOSE_NOT_OPEN);
    return sqlca.sqlcode;
  }
  if (sql_optofc_applies(r, rt)) {
    // Both answers are taken before drop_kept resets delayed_open. In either case the server has
    // nothing left to close, so no message is sent.
    bool never_sent = r->delayed_open == 1;
    bool server_closed = (r->open_options & STMT_OPEN_SERVER_CLOSED) && !(r->flags & STMT_SCROLL);
    drop_kept(r);
    if (never_sent || server_closed) {
      r->flags = static_cast<unsigned short>(r->flags & ~STMT_OPEN);
      diag_record_condition(rt);
      if (server_closed && (r->flags & STMT_AUTOFREE_SENT)) destroy_pair(r, rt);
      return sqlca.sqlcode;
    }
  }
  close_step(r, false, rt);
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

// Tells the server what it still has to know, then destroys the record. A prepared statement that
// has a cursor on it goes without a message from here, and a record lost with its connection is
// left alone.
extern "C" int sql_free(sql_stmt* r) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (r == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (r->lost == STMT_RELEASED) {
    sql_stmt_free_released(r, rt);
    return sqlca.sqlcode;
  }
  if (r->lost) return sqlca.sqlcode;  // its connection took it already
  bool statement_with_cursor = (r->flags & STMT_HAS_CURSOR) && !(r->flags & STMT_DECLARED);
  if (!statement_with_cursor) {
    if (r->flags & STMT_OPEN) {
      bool server_freed =
          (r->flags & STMT_AUTOFREE_SENT) && (r->open_options & STMT_OPEN_SERVER_CLOSED);
      if (!server_freed && !(sql_optofc_applies(r, rt) && r->delayed_open == 1)) {
        // Without a link the server statement belongs to this record, so it is released along with
        // the close.
        close_step(r, r->link == nullptr, rt);
        if (rt->current == nullptr) return sqlca.sqlcode;
        // An autofreed cursor is gone with its statement.
        if (r->name == nullptr && r->type == 0) return sqlca.sqlcode;
      }
    } else if (r->server_id >= 0 && r->link == nullptr && r->type != TYPE_DATABASE &&
               r->type != TYPE_START_DATABASE &&
               !((r->flags & STMT_AUTOFREE_SENT) && (r->flags & STMT_CLOSED_ON_SERVER))) {
      sql_release_statement(r, rt);
      if (rt->current == nullptr) return sqlca.sqlcode;
    }
  }
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  sql_stmt_destroy(r, rt);
  return sqlca.sqlcode;
}

// The two ALL modes change the setting of the whole runtime and work without a record. Otherwise
// the wish is noted in the cursor and its statement, and sql_open acts on it when it sends an
// OPEN.
extern "C" int sql_set_autofree(sql_stmt* r, int mode) {
  SqlEntry entry;
  sql_runtime* rt = start();
  if (rt == nullptr) return result_of();
  if (r != nullptr && r->lost && mode != SQL_AUTOFREE_ALL_ON && mode != SQL_AUTOFREE_ALL_OFF) {
    return sql_lost_record(r);
  }
  if (mode == SQL_AUTOFREE_ALL_ON) {
    rt->options =
        static_cast<unsigned char>((rt->options | RT_OPT_AUTOFREE_ON) & ~RT_OPT_AUTOFREE_OFF);
  } else if (mode == SQL_AUTOFREE_ALL_OFF) {
    rt->options =
        static_cast<unsigned char>((rt->options | RT_OPT_AUTOFREE_OFF) & ~RT_OPT_AUTOFREE_ON);
  } else if (r != nullptr && (r->text != nullptr || (r->flags & STMT_PREPARED)) &&
             !(r->flags & STMT_BY_PREPARE)) {
    r->flags |= STMT_AUTOFREE_WANTED;
    if (r->link != nullptr) r->link->flags |= STMT_AUTOFREE_WANTED;
  } else if (r != nullptr && (r->flags & STMT_BY_PREPARE)) {
    return sql_set_error(SQL_E_AUTOFREE_PREPARED);
  } else {
    return sql_set_error(SQL_E_NO_RECORD);
  }
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

// Runs in two passes: insert cursors first send their waiting rows at COMMIT or drop them
// otherwise, then the cursors without hold are closed. Held insert cursors take part in the first
// pass too.
extern "C" int sql_cursors_at_txn_end(int type, sql_runtime* rt) {
  if (rt->current == nullptr) return sqlca.sqlcode;
  // The open cursors are collected first because sql_close can destroy records, which would break
  // a walk over the list itself.
  std::vector<sql_stmt*> open;
  for (sql_stmt_cell* cell = rt->current->statements; cell; cell = cell->next) {
    if (cell->stmt.flags & STMT_OPEN) open.push_back(&cell->stmt);
  }
  // Compares addresses only, so a record destroyed by an earlier close is recognised without being
  // read.
  auto still_there = [rt](sql_stmt* r) {
    if (rt->current == nullptr) return false;
    for (sql_stmt_cell* cell = rt->current->statements; cell; cell = cell->next) {
      if (&cell->stmt == r) return true;
    }
    return false;
  };
  for (sql_stmt* r : open) {
    if (!still_there(r)) continue;
    if (r->type == TYPE_INSERT && sql_insert_rows_waiting(r)) {
      if (type == TYPE_COMMIT) {
        if (sql_insert_flush_rows(r, rt) < 0) return sqlca.sqlcode < 0 ? sqlca.sqlcode : -1;
      } else {
        sql_insert_drop_rows(r);
      }
    }
  }
  for (sql_stmt* r : open) {
    if (!still_there(r) || (r->flags & STMT_WITH_HOLD)) continue;
    if (sql_close(r) < 0) return sqlca.sqlcode;
  }
  // The closes started statements of their own: the caller's goes on.
  if (rt->current != nullptr) sql_clear_sqlca(rt);
  return sqlca.sqlcode;
}
