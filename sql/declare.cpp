// DECLARE: a cursor record made from a static text, or from a prepared
// statement whose describe data the cursor then shares.
#include <string.h>

#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sql_errors.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/statements.h"
#include "sql/stmt.h"

namespace {

// Two ways to make a cursor: sql_declare copies a text and host lists into the record, and
// sql_declare_prepared calls it with a statement's text, then links the two records. Both clear
// the sqlca before anything else and answer through sqlca.sqlcode. A record whose server_id is 0
// or more is closed, freed or released before it is filled again. The two bits here are what a
// caller's flags may change.
const unsigned short kDeclareBits = STMT_WITH_HOLD | STMT_SCROLL;

// DBANSIWARN: a cursor named by a reserved word is flagged.
void warn_reserved_name(const char* cursor_name, sql_runtime* rt) {
  if (cursor_name == nullptr || !sql_dbansiwarn_probe(rt)) return;
  char name[STMT_NAME_MAX + 1];
  // The cap leaves room for the NUL; trailing blanks are then dropped so that a padded name still
  // matches.
  size_t n = strnlen(cursor_name, STMT_NAME_MAX);
  while (n > 0 && cursor_name[n - 1] == ' ') n--;
  memcpy(name, cursor_name, n);
  name[n] = '\0';
  // Zero is the match result; anything else leaves without a warning.
  if (sql_is_reserved_word(name) != 0) return;
  sqlca.sqlwarn[0] = 'W';
  sqlca.sqlwarn[5] = 'W';
  sql_raise_warning(SQL_WARN_CURSOR_NAME);
}

}  // namespace

extern "C" int sql_declare(sql_stmt* cursor, const char* cursor_name, char* const* text,
                           const sql_host_list* inputs, const sql_host_list* outputs, int flags) {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode;
  if (sql_clear_sqlca(rt) != 0) return sqlca.sqlcode;
  sqlca.sqlerrd[2] = 0;
  if (cursor == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (cursor->lost) return sql_lost_record(cursor);
  const sql_runtime_ops* ops = sql_runtime_ops_get();
  unsigned short wanted = static_cast<unsigned short>(flags & kDeclareBits);

  if (cursor->server_id >= 0) {
    if ((cursor->flags & STMT_DECLARED) && (cursor->flags & STMT_PREPARED)) {
      // The old cursor goes; the name gets a fresh record.
      if (ops->free_cursor(cursor) != 0) return sqlca.sqlcode;
      cursor = sql_stmt_lookup(cursor_name, STMT_KIND_CURSOR);
      if (cursor == nullptr) return sqlca.sqlcode;
    } else if (!sql_text_equal(cursor->text, text) || (cursor->flags & kDeclareBits) != wanted) {
      if (ops->close_cursor(cursor) != 0) return sqlca.sqlcode;
    }
  }
  sql_stmt_init(cursor);
  cursor->input_count = inputs ? inputs->count : 0;
  cursor->input_list = inputs ? inputs->entries : nullptr;
  cursor->output_count = outputs ? outputs->count : 0;
  cursor->output_list = outputs ? outputs->entries : nullptr;

  char** copy = nullptr;
  // The copy is made before the old text is freed, so running out of memory returns with
  // cursor->text not yet replaced.
  if (sql_text_copy(text, &copy) != 0) return sql_set_error(SQL_E_NOMEM);
  sql_text_free(cursor->text);
  cursor->text = copy;
  // Both declare bits are cleared before the wanted ones go in: a cursor once declared with hold
  // loses it when declared again without.
  cursor->flags =
      static_cast<unsigned short>((cursor->flags & ~kDeclareBits) | wanted | STMT_DECLARED);

  warn_reserved_name(cursor_name, rt);
  if (sqlca.sqlcode == 0) diag_record_condition(rt);
  return sqlca.sqlcode;
}

extern "C" int sql_declare_prepared(sql_stmt* cursor, const char* cursor_name, sql_stmt* statement,
                                    int flags) {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return sqlca.sqlcode;
  if (sql_clear_sqlca(rt) != 0) return sqlca.sqlcode;
  if (statement != nullptr && statement->lost) return sql_lost_record(statement);
  if (cursor != nullptr && cursor->lost) return sql_lost_record(cursor);
  if (statement == nullptr || statement->text == nullptr) return sql_set_error(SQL_E_BAD_NAME);
  if (cursor == nullptr) return sql_set_error(SQL_E_NO_RECORD);
  if (cursor == statement) return sql_set_error(SQL_E_BAD_NAME);
  if (cursor->server_id >= 0) sql_stmt_release(cursor, rt);
  if (sql_declare(cursor, cursor_name, statement->text, nullptr, nullptr, flags) != 0) {
    return sqlca.sqlcode;
  }
  // One cursor at a time can be linked to a statement. A later one keeps its own copy of the text
  // and is still marked prepared below.
  if (statement->link == nullptr) {
    if (cursor->link == nullptr) sql_stmt_reset(cursor);  // its own describe data goes
    cursor->link = statement;
    statement->link = cursor;
    sql_stmt_share_description(cursor, statement);
    statement->flags |= STMT_HAS_CURSOR;
    const unsigned short kept = STMT_AUTOFREE_WANTED | STMT_AUTOFREE_SENT | STMT_CLOSED_ON_SERVER;
    // Removes from the statement those of the three bits that the cursor lacks; a bit set in both
    // stays.
    statement->flags = static_cast<unsigned short>(statement->flags & ~(kept & ~cursor->flags));
  }
  cursor->flags |= STMT_PREPARED;
  return sqlca.sqlcode;
}
