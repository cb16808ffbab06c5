// Fuzz target of the connection's replies: the input is everything the
// server answers to an implicit connection (version exchange, environment
// message), one statement, a cursor's OPEN and FETCH and the transaction
// query of DISCONNECT, cut into receive buffers of a size its first byte
// picks.  Every path must end in an outcome without reading past the input.
// The runtime starts once; each input makes and ends its own connection,
// and frees every record it made, in memory only.
#include <stdint.h>

#include "fuzz/support/fuzz_support.h"
#include "sql/conn.h"
#include "sql/fuzz/memory_transport.h"
#include "sql/runtime.h"
#include "sql/sql_api.h"
#include "sql/statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const bool started = [] {
    sqli_transport_set(&sqlfuzz::transport);
    return sql_runtime_state() != nullptr;
  }();
  tq_fuzz_require(started, "the SQL runtime did not start");
  sqlfuzz::peer_load(data + 1, size - 1, static_cast<size_t>(data[0] % 32) + 1);
  sql_stmt* s = sql_prepare("s", "select a from t");
  if (s != nullptr) {
    sql_stmt* c = sql_stmt_lookup("c", STMT_KIND_CURSOR);
    if (c != nullptr && sql_declare_prepared(c, "c", s, DECLARE_SCROLL) == 0 &&
        sql_open(c, nullptr, nullptr, nullptr, 0, 0) == 0) {
      int32_t out = 0;
      sqlvar var{};
      var.type = SQL_HOST_LONG;
      var.length = 4;
      var.data = reinterpret_cast<char*>(&out);
      sqlda outputs{1, &var, "", 0, 0};
      sql_fetch_spec spec{2, SQL_FETCH_ABSOLUTE, 0};
      sql_fetch(c, nullptr, &outputs, nullptr, &spec);
      spec.direction = SQL_FETCH_PRIOR;
      sql_fetch(c, nullptr, &outputs, nullptr, &spec);
    }
  }
  sql_disconnect(SQL_DISCONNECT_CURRENT, nullptr);
  // Connections lost on the way, and their records, go too.
  conn_free_all();
  return 0;
}
