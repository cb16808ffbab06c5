// Fuzz target of the move of a fetched row: the input gives the column
// descriptors of a describe reply (count, then type, length and start of
// each) and the row bytes of a tuple reply; every column goes into a host
// variable of a type picked by the input.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/types/datetime.h"
#include "base/types/decimal.h"
#include "sql/blob_locator.h"
#include "sql/fetch_row.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sqlda.h"
#include "sql/stmt.h"
#include "fuzz/support/fuzz_support.h"

namespace {
const short host_types[] = {0,   1,   2,   3,   4,   5,   7,   10,  13,  14,  100, 101, 102,
                            103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sql_runtime* rt = sql_runtime_state();
  tq_fuzz_require(rt != nullptr, "the SQL runtime did not start");
  if (size < 1) return 0;
  size_t ncol = data[0] % 8;
  size_t pos = 1;
  if (size < pos + ncol * 6) return 0;
  std::vector<sql_column_desc> cols(ncol);
  std::vector<sqlvar> hosts(ncol);
  std::vector<std::vector<unsigned char>> areas(ncol);
  std::vector<short> inds(ncol);
  for (size_t i = 0; i < ncol; i++, pos += 6) {
    const uint8_t* p = data + pos;
    cols[i].type = static_cast<short>(p[0] % 17);
    cols[i].length = static_cast<short>((p[1] << 8) | p[2]);
    cols[i].start = static_cast<short>(p[3]);
    hosts[i].type = host_types[p[4] % (sizeof host_types / sizeof host_types[0])];
    hosts[i].length = static_cast<short>(p[5] % 40);
    areas[i].assign(32768 + 64, 0);  // a host length of 0 takes the column length
    hosts[i].data = reinterpret_cast<char*>(areas[i].data());
    hosts[i].indicator = (p[5] & 0x80) ? nullptr : &inds[i];
  }
  std::vector<unsigned char> row(data + pos, data + size);
  if (row.size() > 0x7FFF) row.resize(0x7FFF);
  sql_stmt record{};
  record.columns = cols.data();
  record.column_count = static_cast<short>(ncol);
  record.tuple_size = static_cast<short>(row.size());
  row.push_back(0);
  record.current_row = reinterpret_cast<char*>(row.data());
  sql_clear_sqlca(rt);
  sql_row_to_hosts(&record, static_cast<int>(ncol), hosts.data(), nullptr, data[0] & 0x10,
                   data[0] & 0x20, data[0] & 0x40, 0, rt);
  return 0;
}
