// Fuzz target of the reply loop: the input is a server's reply, cut into
// receive buffers of a size its first byte picks, read into a statement
// record whose flags its second byte picks.  The connection is made again
// whenever a reply ended it.
#include <stdint.h>
#include <string.h>

#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sql_alloc.h"
#include "sql/sqlca.h"
#include "sql/sqli_messages.h"
#include "sql/sqli_stream.h"
#include "sql/stmt.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct fuzz_peer {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t chunk;
  unsigned char send_area[512];
};
fuzz_peer peer;

int get_send_buffer(sqli_service*, sqli_buffer* out) {
  out->data = peer.send_area;
  out->length = sizeof peer.send_area;
  return 0;
}
int send(sqli_service*, sqli_buffer*) { return 0; }
int receive(sqli_service* sb, sqli_buffer* out) {
  if (peer.pos >= peer.size) {
    sb->status = -25580;
    return -1;
  }
  size_t n = peer.size - peer.pos < peer.chunk ? peer.size - peer.pos : peer.chunk;
  out->data = const_cast<uint8_t*>(peer.data + peer.pos);
  out->length = static_cast<int>(n);
  peer.pos += n;
  return 0;
}
const sqli_transport transport = {get_send_buffer, send, receive, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};

sql_runtime* connect(void) {
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  if (rt->current != nullptr) return rt;
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return nullptr;
  sqli_stream_free(c->stream);
  c->stream = sqli_stream_new(&transport, &peer, c);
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
  peer.data = data + 2;
  peer.size = size - 2;
  peer.pos = 0;
  peer.chunk = static_cast<size_t>(data[0] % 64) + 1;
  rt->current->stream->recv_count = 0;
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
  return 0;
}
