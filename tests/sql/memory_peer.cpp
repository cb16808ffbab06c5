// The in-memory server of the stream tests (see memory_peer.h).
#include "tests/sql/memory_peer.h"

#include <string.h>

#include "sql/client_side.h"
#include "sql/conn.h"
#include "sql/runtime.h"
#include "sql/sqlca.h"
#include "sql/sql_errors.h"

namespace sqltest {
namespace {

// Drives the message stream without a network by putting a MemoryPeer behind the transport
// function table. Each transport function finds its peer in the service block's association
// pointer, copies what is sent into sends and takes what is received from the front of replies.
// Buffers in both directions live in the peer's storage. The peer's fields choose the failures,
// which come back as a status in the service block and a return of -1. runtime_over puts a runtime
// and a current connection on top of this table.
MemoryPeer* peer_of(sqli_service* sb) { return static_cast<MemoryPeer*>(sb->association); }

int get_send_buffer(sqli_service* sb, sqli_buffer* out) {
  MemoryPeer* p = peer_of(sb);
  if (p->buffer_fail_status != 0) {
    sb->status = p->buffer_fail_status;
    return -1;
  }
  // Nothing here removes an entry from storage, so an earlier buffer stays valid while later ones
  // are handed out.
  p->storage.emplace_back(static_cast<size_t>(p->capacity), '\0');
  out->data = reinterpret_cast<unsigned char*>(p->storage.back().data());
  out->length = p->capacity;
  out->layer_record = p;
  p->buffers_handed++;
  sb->status = 0;
  return 0;
}

int send(sqli_service* sb, sqli_buffer* record) {
  MemoryPeer* p = peer_of(sb);
  if (p->send_fail_status != 0) {
    sb->status = p->send_fail_status;
    sb->secondary = 104;
    strcpy(sb->text, "peer");
    return -1;
  }
  std::string bytes(reinterpret_cast<char*>(record->data), static_cast<size_t>(record->length));
  // A record of 5 bytes has 2 recorded now and data moved past them. A one-byte record cannot be
  // split: it goes out whole and does not use up the count.
  if (p->partial_sends > 0 && record->length > 1) {
    p->partial_sends--;
    int half = record->length / 2;
    p->sends.push_back(bytes.substr(0, static_cast<size_t>(half)));
    record->data += half;
    sb->status = SQLI_ST_NOT_FINISHED;
    return -1;
  }
  p->sends.push_back(bytes);
  sb->status = 0;
  return 0;
}

int receive(sqli_service* sb, sqli_buffer* out) {
  MemoryPeer* p = peer_of(sb);
  if (p->replies.empty()) {
    sb->status = p->receive_fail_status;
    return -1;
  }
  // The reply is copied to storage before the pop, because out->data must outlive the queue entry.
  p->storage.push_back(p->replies.front());
  p->replies.pop_front();
  out->data = reinterpret_cast<unsigned char*>(p->storage.back().data());
  out->length = static_cast<int>(p->storage.back().size());
  sb->status = 0;
  return 0;
}

// The null slots are start, candidates, connect, release, abort and info: a stream built directly
// on a peer has no connection step.
const sqli_transport transport = {get_send_buffer, send,    receive, nullptr, nullptr,
                                  nullptr,         nullptr, nullptr, nullptr};

int no_open(sql_runtime*) { return sql_set_error(SQL_E_NO_CONNECTION); }
int no_release(sql_stmt*, sql_runtime*) { return 0; }
int no_close(sql_stmt*) { return 0; }
int no_queue(sql_runtime*) { return 0; }
const sql_runtime_ops ops = {
    no_open, no_release, no_close, no_close, no_queue, nullptr, sqli_runtime_put_bytes};

}  // namespace

std::string MemoryPeer::all_sent() const {
  std::string all;
  for (const std::string& s : sends) all += s;
  return all;
}

// A chunk of 0 means one piece. Ten bytes with a chunk of 4 give receives of 4, 4 and 2 bytes;
// empty bytes queue nothing, so a receive then still fails.
void MemoryPeer::reply(const std::string& bytes, size_t chunk) {
  if (chunk == 0) chunk = bytes.size();
  for (size_t i = 0; i < bytes.size(); i += chunk) replies.push_back(bytes.substr(i, chunk));
}

const sqli_transport* memory_transport() { return &transport; }

sql_runtime* runtime_over(MemoryPeer& peer) {
  sql_runtime_set_ops(&ops);
  sql_runtime* rt = sql_runtime_state();
  if (rt == nullptr) return nullptr;
  sql_conn* c = conn_new(nullptr, nullptr, nullptr, nullptr, rt);
  if (c == nullptr) return nullptr;
  c->capabilities = CONN_CAP_V6;
  // The connection's own stream is freed before the pointer is overwritten with one bound to the
  // peer. The new stream keeps the peer's address, so the peer must outlive it.
  sqli_stream_free(c->stream);
  c->stream = sqli_stream_new(&transport, &peer, c);
  sql_conn_state* st = sql_conn_state_get();
  st->state = 1;
  st->default_conn = c;
  st->default_kind = 1;
  conn_make_current(c, rt);
  client_side_set(1);
  if (c->stream == nullptr || sqli_stream_reset(c->stream) != 0) return nullptr;
  sql_clear_sqlca(rt);
  return rt;
}

// Keeps the low 16 bits: 258 gives the bytes 01 02, and -1 gives FF FF.
std::string be16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>((v >> 8) & 0xFF);
  s[1] = static_cast<char>(v & 0xFF);
  return s;
}

std::string be32(long v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++)
    s[static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

}  // namespace sqltest
