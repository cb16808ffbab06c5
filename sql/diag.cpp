// The diagnostics area of the runtime state: made with room for 8
// conditions at the first statement start and grown by 8; the recording of
// a statement's outcome and of its warnings.
#include "sql/diag.h"

#include <string.h>

#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"

namespace {

// Keeps the list of conditions in rt->diag and the thread's SQLSTATE in step. sqlstate_reset
// empties the list, diag_raise_warning adds warnings while the statement runs, and
// diag_record_condition enters the outcome from sqlcode. A first warning is stored in record 0
// while count is still 0, so several tests look at that record's sqlstate whatever the count says.
// Growing replaces the block, so pointers into the area do not survive diag_make_room.
void copy_text(char* dst, const char* src, size_t size) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = '\0';
}

void give_names(diag_condition* c, const sql_runtime* rt) {
  memcpy(c->connection_name, rt->diag_connection, DIAG_NAME_SIZE);
  memcpy(c->server_name, rt->diag_server, DIAG_NAME_SIZE);
}

// Leaves sqlstate alone: a caller that reuses a record keeps the old state unless it sets another.
void fill(diag_condition* c, int code, const sql_runtime* rt) {
  give_names(c, rt);
  c->sqlcode = code;
  copy_text(c->message, sqlca.sqlerrm, DIAG_NAME_SIZE);
}

// A block of the head and capacity records, zeroed, old contents copied.
int grow(sql_runtime* rt, int capacity) {
  // Head and records share one allocation, so freeing the head frees the records too.
  size_t bytes = sizeof(diag_area) + static_cast<size_t>(capacity) * sizeof(diag_condition);
  auto* block = static_cast<unsigned char*>(sql_calloc(1, bytes));
  if (block == nullptr) return -1;
  auto* area = reinterpret_cast<diag_area*>(block);
  area->records = reinterpret_cast<diag_condition*>(block + sizeof(diag_area));
  if (rt->diag != nullptr) {
    area->count = rt->diag->count;
    memcpy(area->records, rt->diag->records,
           static_cast<size_t>(rt->diag_capacity) * sizeof(diag_condition));
    sql_mem_free(rt->diag);
  }
  rt->diag = area;
  rt->diag_capacity = capacity;
  return 0;
}

}  // namespace

static_assert(sizeof(diag_area) % alignof(diag_condition) == 0, "records follow the head aligned");

// Must come before a record is appended. With 8 records in an area of 8, it grows to 16.
extern "C" int diag_make_room(sql_runtime* rt) {
  if (rt->diag != nullptr && rt->diag->count < rt->diag_capacity) return 0;
  if (grow(rt, rt->diag_capacity + DIAG_GROWTH) == 0) return 0;
  sql_set_error_state(SQL_E_NOMEM, rt);
  return -1;
}

extern "C" void sqlstate_reset(sql_runtime* rt) {
  memcpy(sql_thread_block_get()->sqlstate, "00000", 6);
  rt->options = static_cast<unsigned char>(rt->options & ~RT_OPT_DB_STATEMENT);
  rt->connect_statement = 0;
  if (rt->diag == nullptr && grow(rt, DIAG_GROWTH) != 0) {
    sql_set_error_state(SQL_E_NOMEM, rt);
    return;
  }
  rt->diag->count = 0;
  // An empty area still needs this: a state left over in record 0 would pass for a warning of the
  // new statement.
  rt->diag->records[0].sqlstate[0] = '\0';
}

extern "C" void diag_record_condition(sql_runtime* rt) {
  if (diag_make_room(rt) != 0) return;
  diag_area* area = rt->diag;
  int code = sql_thread_block_get()->sqlcode;
  if (code == 0) {
    if (area->count > 0) {
      // On success, warnings already counted stand as the outcome and just take the current names.
      for (int i = 0; i < area->count; i++) give_names(&area->records[i], rt);
    } else {
      // Record 0 may hold a warning not yet counted; its sqlstate survives the fill and count
      // becomes 1.
      fill(&area->records[0], 0, rt);
      area->count = 1;
    }
    return;
  }
  diag_condition* first = &area->records[0];
  if (strncmp(first->sqlstate, "01", 2) == 0) {
    // An error replaces the warnings raised before it.
    fill(first, code, rt);
    memcpy(first->sqlstate, "00000", 6);
    area->count = 1;
    return;
  }
  // A last record with sqlcode 0 is overwritten, so the error takes its place instead of following
  // it.
  if (area->count > 0 && area->records[area->count - 1].sqlcode == 0) {
    fill(&area->records[area->count - 1], code, rt);
    return;
  }
  diag_condition* c = &area->records[area->count++];
  c->sqlstate[0] = '\0';
  fill(c, code, rt);
}

extern "C" void diag_raise_warning(const char* sqlstate, sql_runtime* rt) {
  if (diag_make_room(rt) != 0) return;
  diag_area* area = rt->diag;
  // At least record 0 is compared, so a repeat of a warning still uncounted is found as well.
  int present = area->count > 0 ? area->count : 1;
  for (int i = 0; i < present; i++) {
    if (strncmp(area->records[i].sqlstate, sqlstate, 5) == 0) return;
  }
  char* state = sql_thread_block_get()->sqlstate;
  if (sqlca.sqlcode == 0 && strcmp(state, "00000") == 0) {
    // The first warning: counted when the statement's outcome is recorded.
    copy_text(state, sqlstate, 6);
    diag_condition* first = &area->records[0];
    copy_text(first->sqlstate, sqlstate, 6);
    first->sqlcode = 0;
    give_names(first, rt);
    return;
  }
  // A first warning not yet counted keeps its slot.
  if (area->count == 0 && area->records[0].sqlstate[0] != '\0') area->count = 1;
  if (diag_make_room(rt) != 0) return;
  // Read again because diag_make_room may have moved the area.
  area = rt->diag;
  diag_condition* c = &area->records[area->count++];
  copy_text(c->sqlstate, sqlstate, 6);
  c->sqlcode = 0;
  give_names(c, rt);
  c->message[0] = '\0';
}

extern "C" void diag_set_names(const char* connection, const char* server, sql_runtime* rt) {
  copy_text(rt->diag_connection, connection, DIAG_NAME_SIZE);
  copy_text(rt->diag_server, server, DIAG_NAME_SIZE);
}
