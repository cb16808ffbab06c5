// Primitives of the connect-request formats over the bounded cursor:
// signed int16 and int32, counted texts (text16), fixed byte fields, and
// the status rules shared by the record codecs.
#pragma once

#include <string.h>

#include "net/asf_conn_params.h"
#include "net/asf_service.h"
#include "net/net_wire.h"

namespace asf_pdu {

// A read or write outcome: 0, or the status to report.
struct Outcome {
  int status = 0;
  int done = 0;  // the block's status on success (7: refused or a name list)
  bool failed() const { return status != 0; }
  void fail(int s) {
    if (status == 0) status = s;
  }
};

inline bool get16(net_wire::Cursor& c, short* v) {
  uint16_t u;
  if (!c.u16(&u)) return false;
  *v = static_cast<short>(u);
  return true;
}
inline bool get32(net_wire::Cursor& c, int* v) {
  uint32_t u;
  if (!c.u32(&u)) return false;
  *v = static_cast<int>(u);
  return true;
}
inline bool put16(net_wire::Writer& w, int v) { return w.u16(static_cast<uint16_t>(v)); }
inline bool put32(net_wire::Writer& w, int v) { return w.u32(static_cast<uint32_t>(v)); }

inline bool put_bytes(net_wire::Writer& w, const void* p, size_t n) {
  if (!w.room(n)) return false;
  if (n) memcpy(w.p + w.used, p, n);
  w.used += n;
  return true;
}

// text16: length counting the NUL, the bytes, the NUL; null -> 0.
inline bool put_text(net_wire::Writer& w, const char* t) {
  if (!t) return put16(w, 0);
  size_t n = strlen(t) + 1;
  if (n > 0x7FFF) {
    w.ok = false;
    return false;
  }
  return put16(w, static_cast<int>(n)) && put_bytes(w, t, n);
}

// Reads a text16 into *out (null for a length below 1).  False on short
// data (out.status stays 0) or when memory runs out (-406).
inline bool get_text(net_wire::Cursor& c, int pool, char** out, Outcome& o) {
  *out = nullptr;
  short n;
  if (!get16(c, &n)) return false;
  if (n < 1) return true;
  const unsigned char* p;
  if (!c.take(static_cast<size_t>(n), &p)) return false;
  char* t = static_cast<char*>(asf_alloc(pool, static_cast<size_t>(n)));
  if (!t) {
    o.fail(ASF_E_NOMEM);
    return false;
  }
  memcpy(t, p, static_cast<size_t>(n));
  t[n - 1] = 0;
  *out = t;
  return true;
}

inline bool get_fixed(net_wire::Cursor& c, void* dst, size_t n) {
  const unsigned char* p;
  if (!c.take(n, &p)) return false;
  memcpy(dst, p, n);
  return true;
}

// Writes the parameter section (fields 5 to 18) and reads it back.
bool put_params(net_wire::Writer& w, asf_conn_params* p);
bool get_params(net_wire::Cursor& c, int pool, asf_conn_params* p, Outcome& o);
// Items (field 19), the end marker included when reading.
bool put_items(net_wire::Writer& w, const asf_db_item* item, const asf_env_list* env,
               const asf_local_record* local, Outcome& o);
bool get_items(net_wire::Cursor& c, int pool, asf_db_item** item, asf_env_list** env,
               asf_local_record* local, Outcome& o);
bool put_local(net_wire::Writer& w, const asf_local_record* local);
// The cleared local record of a peer that sent none.
void clear_local(asf_local_record* local);
// Data representation from the signature text (null: none sent).
void set_data_rep(asf_data_rep* rep, const char* signature, bool sent);
// Ends a call: status into the block, 0 or -1.
int finish(asf_service_block* sb, const Outcome& o);

}  // namespace asf_pdu
