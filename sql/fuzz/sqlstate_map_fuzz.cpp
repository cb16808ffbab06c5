// Fuzz target of the SQLSTATE map reader: the input is a map file; the
// table it gives is searched for its own codes and a few others.
#include <stdint.h>
#include <stdlib.h>

#include "sql/sql_alloc.h"
#include "sql/sqlstate_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sqlstate_entry* table = nullptr;
  int count = 0;
  if (sqlstate_map_parse(data, size, &table, &count) == 0) {
    for (int i = 0; i < count; i++) {
      int at = sqlstate_map_search(table, count, table[i].sqlcode);
      if (at < 0 || table[at].sqlcode != table[i].sqlcode) abort();
      if (i > 0 && table[i - 1].sqlcode < table[i].sqlcode) abort();
    }
    const int probes[] = {0, 100, -1, -406, INT32_MIN, INT32_MAX};
    for (int code : probes) sqlstate_map_search(table, count, code);
  }
  sql_mem_free(table);
  return 0;
}
