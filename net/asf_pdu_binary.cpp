// The association record: tag 'e', the association version and the data
// representation signature, the connection-parameter section 'l' and the
// items.  The writer refuses any field that does not fit the room left;
// the reader refuses anything short, a wrong tag or a missing end marker.
#include "net/asf_pdu.h"
#include "net/asf_pdu_wire.h"

using net_wire::Cursor;
using net_wire::Writer;

namespace {

// Turns an association record into bytes and back, with put_params and get_params as mirror images
// that must keep the same field order. Both directions are chains of && over a bounded Writer or
// Cursor, so the first field that does not fit or is malformed stops the rest. The status is
// gathered in an Outcome, which finish turns into the return value. Reading fills the caller's
// outputs as it goes, but the buffer's position and length change on success only. The writer
// sends the signature below, and the reader compares against it to choose float_format.
const char kSignature[] = "IEEEI";

}  // namespace

namespace asf_pdu {

bool put_params(Writer& w, asf_conn_params* p) {
  p->service_name[ASF_SERVICE_SIZE - 1] = 0;
  if (!put16(w, ASF_TAG_PARAMS) || !put_bytes(w, p->service_name, ASF_SERVICE_SIZE) ||
      !put_text(w, p->client_version) || !put_text(w, p->client_text) ||
      !put_text(w, p->protocol_text) || !put32(w, p->words[0]) || !put32(w, p->words[1]) ||
      !put32(w, p->words[2]) || !put16(w, p->auth_kind))
    return false;
  // Two zero lengths take the place of user and password, since get_params reads both texts
  // whatever the kind.
  if (p->auth_kind == ASF_AUTH_NONE) {
    if (!put16(w, 0) || !put16(w, 0)) return false;
  } else if (!put_text(w, p->user) || !put_text(w, p->password)) {
    return false;
  }
  return put_bytes(w, p->tail.product_code, ASF_CODE_SIZE) && put32(w, p->tail.version) &&
         put_bytes(w, p->tail.protocol_name, ASF_CODE_SIZE) && put32(w, p->tail.final_word);
}

bool get_params(Cursor& c, int pool, asf_conn_params* p, Outcome& o) {
  short tag;
  if (!get16(c, &tag) || tag != ASF_TAG_PARAMS) return false;
  if (!get_fixed(c, p->service_name, ASF_SERVICE_SIZE)) return false;
  p->service_name[ASF_SERVICE_SIZE - 1] = 0;
  return get_text(c, pool, &p->client_version, o) && get_text(c, pool, &p->client_text, o) &&
         get_text(c, pool, &p->protocol_text, o) && get32(c, &p->words[0]) &&
         get32(c, &p->words[1]) && get32(c, &p->words[2]) && get16(c, &p->auth_kind) &&
         get_text(c, pool, &p->user, o) && get_text(c, pool, &p->password, o) &&
         get_fixed(c, p->tail.product_code, ASF_CODE_SIZE) && get32(c, &p->tail.version) &&
         get_fixed(c, p->tail.protocol_name, ASF_CODE_SIZE) && get32(c, &p->tail.final_word);
}

// A matching signature gives float_format 0, a different one 16, and none at all 1; the three
// words are 16 in each case.
void set_data_rep(asf_data_rep* rep, const char* signature, bool sent) {
  *rep = asf_data_rep{};
  rep->words[0] = rep->words[1] = rep->words[2] = 16;
  if (!sent || !signature) rep->float_format = 1;
  else rep->float_format = strcmp(signature, kSignature) == 0 ? 0 : 16;
  rep->last = 0;
}

}  // namespace asf_pdu

using namespace asf_pdu;

namespace {

int write_record(asf_service_block* sb, asf_buffer* b, int version, asf_conn_params* params,
                 asf_db_item* item, asf_env_list* env, asf_local_record* local) {
  Outcome o;
  Writer w{b->data, b->length};
  bool ok = put16(w, ASF_TAG_ASSOC) && put32(w, version) && put_text(w, kSignature);
  // Without params the record ends after the signature, and item, env and local are left out too.
  // The end marker is not written here; asf_pdu_identity appends it.
  if (ok && params) ok = put_params(w, params) && put_items(w, item, env, local, o);
  if (!ok) o.fail(ASF_E_BAD_MESSAGE);
  if (!o.failed()) b->length = static_cast<unsigned>(w.used);
  return finish(sb, o);
}

int read_record(asf_service_block* sb, asf_buffer* b, int* version, asf_conn_params** params,
                asf_db_item** item, asf_env_list** env, asf_local_record* local,
                asf_data_rep* rep) {
  Outcome o;
  // The outputs are cleared before the argument check, so they hold null and not old pointers when
  // the call fails early.
  if (params) *params = nullptr;
  if (item) *item = nullptr;
  if (env) *env = nullptr;
  if (!version || !local || !rep || !b || (!b->data && b->length)) {
    o.fail(ASF_E_NO_RECORD);
    return finish(sb, o);
  }
  clear_local(local);
  Cursor c{b->data, b->length};
  short tag;
  char* signature = nullptr;
  bool ok = get16(c, &tag) && tag == ASF_TAG_ASSOC && get32(c, version);
  if (ok) {
    short n;
    // A copy of the cursor looks at the length that get_text is about to consume, to tell an
    // absent signature (length below 1) from a sent one.
    Cursor peek = c;
    ok = get16(peek, &n) && get_text(c, ASF_POOL_ASSOC, &signature, o);
    if (ok) set_data_rep(rep, signature, n >= 1);
    if (signature) asf_free(ASF_POOL_ASSOC, signature);
  }
  if (ok) {
    auto* p = static_cast<asf_conn_params*>(asf_alloc(ASF_POOL_ASSOC, sizeof(asf_conn_params)));
    if (!p) {
      o.fail(ASF_E_NOMEM);
      ok = false;
    } else {
      // The record is handed over before it is filled, so texts read before a failure reach the
      // caller for freeing. When the caller gave no place for it, the section is still parsed to
      // move the cursor, then freed.
      if (params) *params = p;
      ok = get_params(c, ASF_POOL_ASSOC, p, o);
      if (!params) asf_conn_params_free(ASF_POOL_ASSOC, p);
    }
  }
  if (ok) ok = get_items(c, ASF_POOL_ASSOC, item, env, local, o);
  if (!ok) {
    o.fail(ASF_E_BAD_MESSAGE);
  } else {
    b->data = const_cast<unsigned char*>(c.p);
    b->length = static_cast<unsigned>(c.n);
  }
  return finish(sb, o);
}

}  // namespace

extern "C" int asf_pdu_binary(asf_service_block* sb, int mode, asf_buffer* b, int* version,
                              asf_conn_params** params, asf_db_item** item, asf_env_list** env,
                              asf_local_record* local, asf_data_rep* rep) {
  if (mode == ASF_PDU_WRITE) {
    if (!b || !b->data || !version) {
      Outcome o;
      o.fail(ASF_E_NO_RECORD);
      return finish(sb, o);
    }
    return write_record(sb, b, *version, params ? *params : nullptr, item ? *item : nullptr,
                        env ? *env : nullptr, local);
  }
  return read_record(sb, b, version, params, item, env, local, rep);
}
