// Fuzz target of the connection's replies: the input is everything the
// server answers to an implicit connection (version exchange, environment
// message), one statement, a cursor's OPEN and FETCH and the transaction
// query of DISCONNECT, cut into receive buffers of a size its first byte
// picks.  Every path must end in an outcome without reading past the input.
#include <stdint.h>
#include <string.h>

#include "sql/sql_api.h"
#include "sql/sqli_stream.h"
#include "sql/statements.h"

namespace {

struct fuzz_peer {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t chunk;
  unsigned char send_area[256];
};
fuzz_peer peer;

int get_send_buffer(sqli_service* sb, sqli_buffer* out) {
  out->data = peer.send_area;
  out->length = sizeof peer.send_area;
  sb->status = 0;
  return 0;
}
int send(sqli_service* sb, sqli_buffer*) {
  sb->status = 0;
  return 0;
}
int receive(sqli_service* sb, sqli_buffer* out) {
  if (peer.pos >= peer.size) {
    sb->status = -25580;
    return -1;
  }
  size_t n = peer.size - peer.pos < peer.chunk ? peer.size - peer.pos : peer.chunk;
  out->data = const_cast<uint8_t*>(peer.data + peer.pos);
  out->length = static_cast<int>(n);
  peer.pos += n;
  sb->status = 0;
  return 0;
}
int start(sqli_service* sb, int, int, int, int) {
  sb->status = 0;
  return 0;
}
int candidates(sqli_service* sb, sqli_candidate_fn, void*) {
  sb->status = 0;
  return 0;
}
int connect(sqli_service* sb, const sqli_connect_request*, sqli_connect_reply* reply) {
  *reply = sqli_connect_reply{2, 2, 0, 0, 0, 0, 0, 0, {}};
  sb->association = &peer;
  sb->status = 0;
  return 0;
}
int release(sqli_service* sb) {
  sb->status = 0;
  return 0;
}
int abort_association(sqli_service* sb, int) {
  sb->status = 0;
  return 0;
}
int info(sqli_service* sb, sqli_server_info* out) {
  strcpy(out->server_name, "fuzz");
  out->address_kind = SQLI_ADDRESS_TEXTUAL;
  sb->status = 0;
  return 0;
}
const sqli_transport transport = {get_send_buffer, send,    receive,           start, candidates,
                                  connect,         release, abort_association, info};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  sql_runtime_reset_for_test();
  sqli_transport_set(&transport);
  peer.data = data + 1;
  peer.size = size - 1;
  peer.pos = 0;
  peer.chunk = static_cast<size_t>(data[0] % 32) + 1;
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
  sql_runtime_reset_for_test();
  return 0;
}
