// print_sql_error over the runtime's sqlca, in a file of its own so that
// a program linking its own printer of the same name leaves this one out.
#include "schema/sql_error.h"
#include "sql/sqlca.h"

extern "C" int print_sql_error(void) {
  sql_error_report(sqlca.sqlcode, sqlca.sqlerrm, sqlca.sqlerrd[1]);
  return 0;
}
