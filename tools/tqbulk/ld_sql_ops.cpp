// The seam to the SQL runtime: the table in use.  The program installs the
// runtime's table at start; tests install a fake.
#include "tools/tqbulk/ld_load.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const ld_sql_ops* current = nullptr;

}  // namespace

extern "C" void ld_set_sql_ops(const ld_sql_ops* ops) { current = ops; }

extern "C" const ld_sql_ops* ld_sql(void) {
  if (current == nullptr) {
    fputs("tqbulk: no SQL runtime installed\n", stderr);
    abort();
  }
  return current;
}
