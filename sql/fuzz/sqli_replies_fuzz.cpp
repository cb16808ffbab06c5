// Fuzz target of the reply loop: the input is a server's reply, cut into
// receive buffers of a size its first byte picks, read into a statement
// record whose flags its second byte picks.  Each input reads over a
// connection of its own, freed with everything the reply made, so that no
// input leaves memory behind for the next.
#include <stdint.h>

#include "fuzz/support/fuzz_support.h"
#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/fuzz/memory_transport.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"

namespace {

// The current connection over the memory peer, without set-up messages.
sql_runtime* connect() {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return nullptr;
  sqli_stream_free(c->stream);
  c->stream = sqli_stream_new(&sqlfuzz::transport, &sqlfuzz::peer, c);
  sql_conn_state_get()->default_conn = c;
  sql_conn_state_get()->state = 1;
  conn_make_current(c, rt);
  client_side_set(1);
  if (c->stream == nullptr || sqli_stream_reset(c->stream) != 0) return nullptr;
  return rt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  sql_runtime* rt = connect();
  tq_fuzz_require(rt != nullptr, "the SQL runtime or its connection did not start");
  sqlfuzz::peer_load(data + 2, size - 2, static_cast<size_t>(data[0] % 64) + 1);
  sql_clear_sqlca(rt);
  rt->reply_pending = 0;
  sql_stmt record{};
  sql_stmt_init(&record);
  if (data[1] & 1) record.flags |= STMT_SKIP_COLUMNS;
  if (data[1] & 2) record.flags |= STMT_DEFERRED;
  sqli_read_reply(&record, 0, rt);
  sql_mem_free(record.columns);
  sql_mem_free(record.names);
  sql_mem_free(record.translated_names);
  sql_mem_free(record.fetch_buffer);
  // The connection, or what is left of it after a server exit or a
  // protocol error, goes with its records.
  conn_free_all();
  client_side_set(0);
  return 0;
}
