// print_sql_error: the program's printer from the hook table, else the
// module's report of the runtime's sqlca.
#include "schema/schema_hooks.h"
#include "schema/sql_error.h"
#include "sql/sqlca.h"

extern "C" int schema_report_sqlca(void) {
  sql_error_report(sqlca.sqlcode, sqlca.sqlerrm, sqlca.sqlerrd[1]);
  return 0;
}

extern "C" int print_sql_error(void) {
  if (schema_hooks.print_sql_error != nullptr) return schema_hooks.print_sql_error();
  return schema_report_sqlca();
}
