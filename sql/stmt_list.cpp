// The statement list of the current connection: lookup by name (created
// when missing, the found cell moved to the head), the life of a record
// (initialise, forget its describe data, release, destroy) and the clearing
// of the whole list.
#include <string.h>

#include "base/env.h"
#include "base/ident.h"
#include "base/text_util.h"
#include "sql/conn.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/statements.h"
#include "sql/stmt.h"
#include "sql/sql_errors.h"

namespace {

// Frees the blocks but leaves the pointers as they were, so sql_stmt_drop_describe must follow, as
// it does in sql_stmt_reset. A linked record goes through unlink_pair instead, because its partner
// may still use the blocks.
void free_describe_data(sql_stmt* r) {
  sql_mem_free(r->columns);
  sql_mem_free(r->names);
  sql_mem_free(r->translated_names);
  sql_mem_free(r->fetch_buffer);
}

// A cursor declared on a prepared statement shares the statement's describe
// data.  When the two part, the record that leaves keeps none of what it
// shares; the other goes on owning it.  Data of its own is freed.
void unlink_pair(sql_stmt* r) {
  sql_stmt* other = r->link;
  if (other == nullptr) return;
  // Sharing is judged by comparing pointers. When all four are equal nothing is freed; when just
  // fetch_buffer differs, r frees that one block and the other three stay with the partner.
  bool shares = r->columns == other->columns && r->names == other->names &&
                r->fetch_buffer == other->fetch_buffer &&
                r->translated_names == other->translated_names;
  if (!shares) {
    if (r->columns != other->columns) sql_mem_free(r->columns);
    if (r->names != other->names) sql_mem_free(r->names);
    if (r->translated_names != other->translated_names) sql_mem_free(r->translated_names);
    if (r->fetch_buffer != other->fetch_buffer) sql_mem_free(r->fetch_buffer);
  }
  sql_stmt_drop_describe(r);
  other->link = nullptr;
  r->link = nullptr;
  other->flags = static_cast<unsigned short>(other->flags & ~STMT_HAS_CURSOR);
  r->flags = static_cast<unsigned short>(r->flags & ~STMT_HAS_CURSOR);
}

void free_kept_input(sql_stmt* r) {
  sql_mem_free(r->kept_desc_name);
  r->kept_desc_name = nullptr;
  // The kept-back input is one block: the sqlda, its entries and copies
  // of their values, indicators and names.
  sql_mem_free(r->kept_input);
  r->kept_input = nullptr;
}

// Hands out the address of the list head, so that a caller can relink the first cell too. Without
// a connection *head is not written, so the caller must set it to null beforehand.
sql_stmt_cell* current_list_owner(sql_runtime* rt, sql_stmt_cell*** head) {
  if (rt == nullptr || rt->current == nullptr) return nullptr;
  *head = &rt->current->statements;
  return *head ? **head : nullptr;
}

int name_length(const char* name) {
  int n = static_cast<int>(strlen(name));
  while (n > 0 && name[n - 1] == ' ') n--;
  return n;
}

}  // namespace

extern "C" void sql_stmt_drop_describe(sql_stmt* r) {
  r->columns = nullptr;
  r->names = nullptr;
  r->translated_names = nullptr;
  r->fetch_buffer = nullptr;
  r->current_row = nullptr;
  r->column_count = 0;
  r->tuple_size = 0;
  r->fetch_buffer_size = 0;
  r->rows_in_buffer = 0;
}

// Copies pointers, not blocks, and sets no link; describe blocks the cursor held before are not
// freed here. Once the two are linked, unlink_pair recognises the shared data by these equal
// pointers and so avoids freeing it twice.
extern "C" void sql_stmt_share_description(sql_stmt* cursor, const sql_stmt* statement) {
  cursor->type = statement->type;
  cursor->server_id = statement->server_id;
  cursor->tuple_size = statement->tuple_size;
  cursor->column_count = statement->column_count;
  cursor->columns = statement->columns;
  cursor->fetch_buffer_size = statement->fetch_buffer_size;
  cursor->rows_in_buffer = statement->rows_in_buffer;
  cursor->fetch_buffer = statement->fetch_buffer;
  cursor->current_row = statement->current_row;
  cursor->names = statement->names;
  cursor->translated_names = statement->translated_names;
}

// A null result means failure, not an unknown name, which gets a new record. The pointer leads
// into the list cell and stays good while cells are relinked, until the cell is freed.
extern "C" sql_stmt* sql_stmt_lookup(const char* name, int kind) {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  if (sql_clear_sqlca(rt) != 0) return nullptr;
  if (name == nullptr) {
    sql_set_error(SQL_E_BAD_NAME);
    return nullptr;
  }
  int length = name_length(name);
  if (conn_ensure(nullptr, rt) != 0) return nullptr;
  if (rt->current == nullptr) {
    sql_set_error(SQL_E_NO_CONNECTION);
    return nullptr;
  }
  // The connection's own setting comes before the environment, and its presence alone counts: an
  // empty value still turns delimited names on.
  const char* delimident =
      rt->current->delimident ? rt->current->delimident : env_get("DELIMIDENT");
  bool verbatim = kind >= STMT_KIND_VERBATIM;
  if (verbatim) kind -= STMT_KIND_VERBATIM;
  if (kind < STMT_KIND_CURSOR || kind > STMT_KIND_EITHER) {
    sql_set_error(SQL_E_NO_RECORD);
    return nullptr;
  }
  char copy[STMT_NAME_MAX + 1];
  if (verbatim) {
    // 35 characters and the terminator fill copy exactly. The length leaves out trailing blanks,
    // so padding beyond that does not count.
    if (length > STMT_NAME_MAX) {
      sql_set_error(SQL_E_BAD_NAME);
      return nullptr;
    }
    memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
  } else if (ident_check(name, delimident != nullptr, copy) != 0) {
    sql_set_error(SQL_E_BAD_NAME);
    return nullptr;
  }
  // Without DELIMIDENT, Cur1 and cur1 become the same key, on either path above.
  if (delimident == nullptr) text_to_lower(copy);

  sql_stmt_cell** head = &rt->current->statements;
  for (sql_stmt_cell **link = head, *cell = *head; cell; link = &cell->next, cell = cell->next) {
    if (cell->stmt.name == nullptr || strcmp(cell->stmt.name, copy) != 0) continue;
    // A cursor and a statement may have the same name; STMT_KIND_EITHER takes whichever is nearer
    // the head.
    if (kind != STMT_KIND_EITHER && cell->kind != kind) continue;
    *link = cell->next;
    // The cell is unlinked before it is put in front. If it was already the first, link and head
    // are the same address and the list comes out as it was.
    cell->next = *head;
    *head = cell;
    return &cell->stmt;
  }
  auto* cell = static_cast<sql_stmt_cell*>(sql_calloc(1, sizeof(sql_stmt_cell)));
  char* own_name = cell ? sql_strdup(copy) : nullptr;
  if (own_name == nullptr) {
    sql_mem_free(cell);
    sql_set_error(SQL_E_NOMEM);
    return nullptr;
  }
  cell->kind = kind;
  // The zeroed cell has type 0, the state sql_stmt_init accepts. server_id needs -1, because
  // sql_stmt_release takes 0 for a real id.
  cell->stmt.server_id = -1;
  cell->stmt.name = own_name;
  cell->next = *head;
  *head = cell;
  return &cell->stmt;
}

extern "C" void sql_stmt_init(sql_stmt* r) {
  // Only a record of type 0 is set up. The type becomes -1 below, so a repeated call changes
  // nothing.
  if (r == nullptr || r->type != 0) return;
  char* name = r->name;  // the record keeps its name
  memset(r, 0, sizeof *r);
  r->name = name;
  r->type = -1;
  r->server_id = -1;
}

extern "C" void sql_stmt_reset(sql_stmt* r) {
  if (r == nullptr) return;
  sql_insert_forget(r);
  if (r->link != nullptr) {
    unlink_pair(r);
  } else {
    free_describe_data(r);
    sql_stmt_drop_describe(r);
  }
  r->server_id = -1;
  free_kept_input(r);
}

extern "C" void sql_stmt_release(sql_stmt* r, sql_runtime* rt) {
  if (r == nullptr) return;
  // Must come before sql_stmt_reset, which wipes the server id. A linked record is skipped, as it
  // may carry the same id as its partner, taken over in sql_stmt_share_description.
  if (r->link == nullptr && r->server_id >= 0) {
    sql_runtime_ops_get()->release_statement(r, rt);
  }
  r->flags = 0;
  sql_text_free(r->text);
  r->text = nullptr;
  sql_stmt_reset(r);
}

extern "C" void sql_stmt_destroy(sql_stmt* r, sql_runtime* rt) {
  if (r == nullptr) return;
  sql_text_free(r->text);
  r->text = nullptr;
  if (r->link != nullptr) {
    sql_stmt* other = r->link;
    other->flags = static_cast<unsigned short>(other->flags & ~STMT_DECLARED);
    unlink_pair(r);
    r->flags = 0;
  } else {
    sql_stmt_reset(r);
  }
  sql_stmt_cell** head = nullptr;
  current_list_owner(rt, &head);
  sql_stmt_cell* found = nullptr;
  if (head != nullptr) {
    // The record is found by address, since a name can occur once for each kind. link points at
    // the field that holds the cell, so the first cell needs no special case.
    for (sql_stmt_cell** link = head; *link; link = &(*link)->next) {
      if (&(*link)->stmt == r) {
        found = *link;
        *link = found->next;
        break;
      }
    }
  }
  sql_mem_free(r->name);
  // Needed for a record that was linked: unlink_pair does not touch the kept input.
  free_kept_input(r);
  memset(r, 0, sizeof *r);
  r->server_id = -1;
  // A record outside the current list (not made by a lookup) stays with
  // its owner, emptied.
  sql_mem_free(found);
}

extern "C" void sql_stmt_retire(sql_stmt* r, int why) {
  sql_text_free(r->text);
  r->text = nullptr;
  sql_stmt_reset(r);
  r->link = nullptr;
  r->flags = 0;
  r->type = -1;
  r->server_id = -1;
  // The two lists are dropped, not freed. The name stays too, until sql_stmt_free_released frees
  // it.
  r->input_list = r->output_list = nullptr;
  r->lost = static_cast<short>(why);
}

extern "C" void sql_free_all(sql_runtime* rt) {
  if (rt == nullptr || rt->current == nullptr) return;
  sql_conn* c = rt->current;
  // Every record is emptied first: a cursor and its statement are linked.
  for (sql_stmt_cell* cell = c->statements; cell != nullptr; cell = cell->next) {
    sql_stmt_retire(&cell->stmt, STMT_RELEASED);
  }
  while (c->statements != nullptr) {
    sql_stmt_cell* cell = c->statements;
    c->statements = cell->next;
    // Each cell goes to the front of the retired list, so A, B ends as B, A. The cells are not
    // copied, so addresses held by callers remain valid.
    cell->next = c->retired_statements;
    c->retired_statements = cell;
  }
}

extern "C" int sql_stmt_free_released(sql_stmt* r, sql_runtime* rt) {
  if (r == nullptr || r->lost != STMT_RELEASED || rt == nullptr || rt->current == nullptr)
    return -1;
  for (sql_stmt_cell** link = &rt->current->retired_statements; *link; link = &(*link)->next) {
    if (&(*link)->stmt != r) continue;
    sql_stmt_cell* found = *link;
    *link = found->next;
    // sql_stmt_retire has already freed the text, the describe data and the kept input, so the
    // name and the cell are what is left.
    sql_mem_free(found->stmt.name);
    sql_mem_free(found);
    return 0;
  }
  return -1;
}

extern "C" void sql_close_all_cursors(sql_runtime* rt) {
  if (rt == nullptr || rt->current == nullptr) return;
  const sql_runtime_ops* ops = sql_runtime_ops_get();
  for (sql_stmt_cell* cell = rt->current->statements; cell; cell = cell->next) {
    if (cell->kind != STMT_KIND_CURSOR || (cell->stmt.flags & STMT_OPEN) == 0) continue;
    ops->close_cursor(&cell->stmt);
    cell->stmt.flags = static_cast<unsigned short>(cell->stmt.flags & ~STMT_OPEN);
  }
}

extern "C" int sql_set_deferred_prepare(int mode) {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode;
  if (sql_clear_sqlca(rt) != 0) return sqlca.sqlcode;
  // Modes other than 0 and 1 leave the option as it is and raise no error here.
  if (mode == 1) {
    rt->options |= RT_OPT_DEFERRED_PREPARE;
  } else if (mode == 0) {
    rt->options = static_cast<unsigned char>(rt->options & ~RT_OPT_DEFERRED_PREPARE);
  }
  diag_record_condition(rt);
  return sqlca.sqlcode;
}
