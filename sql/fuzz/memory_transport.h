// The in-memory association layer of the runtime's reply fuzz targets:
// what the client sends is dropped, and each receive hands out the next
// piece of the input, cut at the size the input picked.  Every request of
// connection set-up succeeds; the association is the peer itself.  An
// input that runs out reads as a failed receive.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "sql/sqli_stream.h"

namespace sqlfuzz {

struct memory_peer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  size_t chunk = 1;
  unsigned char send_area[512];
};

inline memory_peer peer;

// The next input's reply bytes, received chunk bytes at a time (at least 1).
inline void peer_load(const uint8_t* data, size_t size, size_t chunk) {
  peer.data = data;
  peer.size = size;
  peer.pos = 0;
  peer.chunk = chunk > 0 ? chunk : 1;
}

inline int ok(sqli_service* sb) {
  sb->status = 0;
  return 0;
}

inline int get_send_buffer(sqli_service* sb, sqli_buffer* out) {
  out->data = peer.send_area;
  out->length = sizeof peer.send_area;
  return ok(sb);
}
inline int send(sqli_service* sb, sqli_buffer*) { return ok(sb); }
inline int receive(sqli_service* sb, sqli_buffer* out) {
  if (peer.pos >= peer.size) {
    sb->status = -25580;  // the layer's transfer failure
    return -1;
  }
  size_t n = peer.size - peer.pos < peer.chunk ? peer.size - peer.pos : peer.chunk;
  out->data = const_cast<uint8_t*>(peer.data + peer.pos);
  out->length = static_cast<int>(n);
  peer.pos += n;
  return ok(sb);
}
inline int start(sqli_service* sb, int, int, int, int) { return ok(sb); }
inline int candidates(sqli_service* sb, sqli_candidate_fn, void*) { return ok(sb); }
inline int connect(sqli_service* sb, const sqli_connect_request*, sqli_connect_reply* reply) {
  *reply = sqli_connect_reply{2, 2, 0, 0, 0, 0, 0, 0, {}};
  sb->association = &peer;
  return ok(sb);
}
inline int release(sqli_service* sb) { return ok(sb); }
inline int abort_association(sqli_service* sb, int) { return ok(sb); }
inline int info(sqli_service* sb, sqli_server_info* out) {
  strcpy(out->server_name, "fuzz");
  out->address_kind = SQLI_ADDRESS_TEXTUAL;
  return ok(sb);
}

inline const sqli_transport transport = {
    get_send_buffer, send, receive, start, candidates, connect, release, abort_association, info};

}  // namespace sqlfuzz
