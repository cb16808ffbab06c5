// A fresh runtime for every test: every connection and its records, the
// runtime state and its buffers, the per-thread block, the sqlca, the
// installed tables and the one-time start are all forgotten, so that the
// cases of a test binary do not see each other's state.
#include <string.h>

#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/sqlstate_map.h"
#include "sql/statements.h"

extern "C" void sql_runtime_reset_for_test(void) {
  conn_free_all();
  sql_runtime* rt = sql_runtime_peek();
  if (rt != nullptr) {
    sql_mem_free(rt->blob_send_buffer);
    sql_mem_free(rt->conv_buffer);
    sql_mem_free(rt->conv_out);
    sql_mem_free(rt->text_buffer);
    sql_mem_free(rt->diag);
    sql_redirect_free(&rt->redirect);
    sql_mem_free(rt);
  }
  sql_runtime_forget_for_test();
  memset(&sqlca, 0, sizeof sqlca);
  sql_thread_block* tb = sql_thread_block_get();
  sqlstate_map_reset();
  tb->sqlcode = 0;
  memcpy(tb->sqlstate, "00000", 6);
  tb->ansiwarn_probed = 0;
  tb->ansiwarn_set = 0;
  tb->dbapicode_loaded = 0;
  tb->translate_on = 0;
  client_side_set(0);
  sql_runtime_set_ops(nullptr);
  sqli_set_conn_hooks(nullptr);
  sqli_transport_set(nullptr);
  sql_set_fetch_array_size(0);
  sql_client_reset_for_test();
}
