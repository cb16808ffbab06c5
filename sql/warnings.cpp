// Warnings: the warning word of a reply turned into sqlwarn flags and
// SQLSTATE warnings of the ordinary or the database-statement class, the
// runtime's own single warnings, and the marks that select the class.
#include <string.h>

#include "base/env.h"
#include "sql/diag.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"

namespace {

struct warn_bit {
  int bit;
  const char* db_state;     // database or connect statement
  const char* other_state;  // any other statement
};

const warn_bit warn_bits[] = {
    {0x01, "01I01", "01006"}, {0x02, "01I03", "01003"}, {0x04, "01I04", "01007"},
    {0x08, "01I05", "01I05"}, {0x10, "01I06", "01I06"}, {0x20, "01I10", "01I11"},
    {0x40, nullptr, nullptr},
};

}  // namespace

extern "C" int sql_dbansiwarn_probe(sql_runtime* rt) {
  sql_thread_block* tb = sql_thread_block_get();
  if (!tb->ansiwarn_probed) {
    tb->ansiwarn_set = env_get("DBANSIWARN") != nullptr;
    tb->ansiwarn_probed = 1;
    if (rt) rt->ansiwarn_probe_pending = 0;
  }
  return tb->ansiwarn_set;
}

extern "C" void sql_warn_bits(int word, sql_runtime* rt) {
  if (!sql_dbansiwarn_probe(rt)) word &= ~0x10;
  word &= 0x7F;
  if (word == 0) return;
  bool db = (rt->options & RT_OPT_DB_STATEMENT) != 0 || rt->connect_statement != 0;
  for (const warn_bit& w : warn_bits) {
    if ((word & w.bit) == 0) continue;
    const char* state = db ? w.db_state : w.other_state;
    if (state != nullptr) diag_raise_warning(state, rt);
  }
  sqlca.sqlwarn[0] = 'W';
  for (int i = 0; i < 7; i++) {
    if (word & (1 << i)) sqlca.sqlwarn[i + 1] = 'W';
  }
}

extern "C" void sql_raise_warning(int kind) {
  sql_runtime* rt = sql_runtime_peek();
  if (rt == nullptr) return;
  const char* state = nullptr;
  switch (kind) {
    case SQL_WARN_TRUNCATED: state = "01004"; break;
    case SQL_WARN_COUNT_DIFFERS: state = "01I09"; break;
    case SQL_WARN_NOT_ANSI: state = "01I07"; break;
    case SQL_WARN_CURSOR_NAME: state = "01I08"; break;
    default: return;
  }
  diag_raise_warning(state, rt);
}

extern "C" void sql_mark_db_statement(sql_runtime* rt) { rt->options |= RT_OPT_DB_STATEMENT; }

extern "C" void sql_mark_connect_statement(sql_runtime* rt) { rt->connect_statement = 1; }
