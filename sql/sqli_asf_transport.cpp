// The runtime's transport table over the real association layer: each slot
// fills an asf_request_block, calls asf_call with a service block made from
// the stream's, and hands the outcome back.  Buffers stay the layer's; the
// stream only sees their data and length.
#include <string.h>

#include <string>

#include "net/asf_request.h"
#include "net/srv_lookup.h"
#include "sql/sqli_stream.h"

namespace {

// Translates between the stream's sqli_service and the association layer's service block. Requests
// go through call: block_of copies the state in, asf_call runs, and give_back copies the outcome
// out, so the association that one request leaves behind reaches the next through sqli_service.
// Buffers keep their asf_buffer in layer_record, which is how send finds the layer's own record
// again. The stream reaches these functions through the table at the end.
asf_service_block block_of(const sqli_service* s) {
  asf_service_block b;
  memset(&b, 0, sizeof b);
  b.status = s->status;
  b.secondary = s->secondary;
  memcpy(b.text, s->text, sizeof b.text < sizeof s->text ? sizeof b.text : sizeof s->text);
  b.association = static_cast<asf_assoc*>(s->association);
  // Mode 0 goes to the layer as 1, other modes unchanged; give_back does not copy the mode back,
  // so the stream's own value stays 0.
  b.mode = s->mode == 0 ? 1 : s->mode;
  b.timeout = s->timeout;
  return b;
}

int give_back(sqli_service* s, const asf_service_block& b, int rc) {
  s->status = b.status;
  s->secondary = b.secondary;
  memcpy(s->text, b.text, sizeof s->text < sizeof b.text ? sizeof s->text : sizeof b.text);
  // A copy that fills the whole field may bring no terminator, so the last byte is forced to NUL.
  s->text[sizeof s->text - 1] = '\0';
  s->association = b.association;
  return rc;
}

int call(sqli_service* s, asf_request_block* rq) {
  asf_service_block b = block_of(s);
  int rc = asf_call(&b, rq);
  return give_back(s, b, rc);
}

int get_send_buffer(sqli_service* s, sqli_buffer* out) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_GET_SEND_BUFFER, &rq);
  if (call(s, &rq) != 0) return -1;
  asf_buffer* b = rq.u.buffer.out;
  out->data = b->data;
  out->length = static_cast<int>(b->length);
  // send needs this pointer to get back to the layer's buffer; a record without it is refused
  // there.
  out->layer_record = b;
  return 0;
}

int send(sqli_service* s, sqli_buffer* record) {
  asf_buffer* b = static_cast<asf_buffer*>(record->layer_record);
  // The length must be checked before the cast to unsigned below, which would turn -1 into
  // 4294967295. A refused record never reaches the layer, and only the status changes.
  if (!b || record->length < 0) {
    s->status = ASF_E_BAD_ARGUMENT;
    return -1;
  }
  b->data = record->data;
  b->length = static_cast<unsigned>(record->length);
  asf_request_block rq;
  asf_request_init(ASF_RQ_SEND, &rq);
  rq.u.data.must_be_minus1 = -1;
  rq.u.data.buffer = b;
  int rc = call(s, &rq);
  if (rc != 0 && s->status == ASF_ST_WOULD_BLOCK) {
    // Cut short: what is left goes again with the same record.
    record->data = b->data;
    record->length = static_cast<int>(b->length);
  }
  return rc;
}

int receive(sqli_service* s, sqli_buffer* out) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_RECEIVE, &rq);
  rq.u.data.must_be_minus1 = -1;
  if (call(s, &rq) != 0) return -1;
  asf_buffer* b = rq.u.data.buffer;
  out->data = b->data;
  out->length = static_cast<int>(b->length);
  out->layer_record = b;
  return 0;
}

// The one protocol record of the runtime's init: {empty, -1, empty, -1}.
struct protocol_record {
  unsigned char b0;
  int w1;
  unsigned char b2;
  int w3;
};

int start(sqli_service* s, int flags, int a, int b, int c) {
  static const protocol_record any = {0, -1, 0, -1};
  asf_request_block rq;
  asf_request_init(ASF_RQ_INIT, &rq);
  // The caller can add flags but cannot clear ASF_INIT_CREATE or bit 1, as both are always or-ed
  // in.
  rq.u.init.flags = static_cast<unsigned>(flags) | ASF_INIT_CREATE | 1;
  rq.u.init.setting_a = a;
  rq.u.init.setting_b = b;
  rq.u.init.setting_c = c;
  rq.u.init.protocol_count = 1;
  rq.u.init.protocols = &any;
  // With a 4-byte int the fields lie at offsets 0, 4, 8 and 12, which makes exactly 16 bytes;
  // another field would break the build here.
  static_assert(sizeof(protocol_record) <= 16, "protocol record");
  return call(s, &rq);
}

int server_candidates(sqli_service* s, sqli_candidate_fn each, void* context) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_SERVER_INFO, &rq);
  rq.u.info.spec_kind = SRV_SPEC_DEFAULT;
  if (call(s, &rq) != 0) return -1;
  asf_candidate_list* list = rq.u.info.out;
  // No list counts as success with no candidates: the callback is not run and 0 is returned.
  if (!list) return 0;
  for (int i = 0; i < list->count; ++i) {
    const asf_candidate& c = list->items[i];
    // A non-zero result from the callback ends the walk early but still returns 0. It must be a
    // break, not a return, so that the list is freed below. A missing server name arrives as an
    // empty string, while the database is passed on as it is and may be null.
    if (each && each(context, c.server ? c.server : "", c.database) != 0) break;
  }
  srv_free_candidates(list);
  return 0;
}

void copy_reply(const asf_db_item* item, sqli_connect_reply* reply) {
  memset(reply, 0, sizeof *reply);
  if (!item) return;
  reply->item_kind = item->kind;
  // The detail is cast to asf_reply_detail only for this item kind; for others the reply keeps its
  // kind and zeros elsewhere.
  if (item->kind != ASF_ITEM_REPLY || !item->detail) return;
  const auto* d = static_cast<const asf_reply_detail*>(item->detail);
  reply->detail_kind = d->kind;
  reply->error = d->error;
  reply->error2 = d->error2;
  reply->warning = d->warning;
  // A null entries pointer forces the count to 0, whatever the layer's count says, so that
  // entries[0] is not read below.
  reply->entry_count = d->entries ? d->entry_count : 0;
  if (reply->entry_count > 0) {
    const asf_status_entry& e = d->entries[0];
    reply->entry_value = e.value;
    reply->entry_length = e.length;
    size_t n = e.bytes && e.length > 0 ? static_cast<size_t>(e.length) : 0;
    // Only the text is clipped, leaving room for the NUL; entry_length keeps the full length, so a
    // caller must not use it to index entry_text.
    if (n > sizeof reply->entry_text - 1) n = sizeof reply->entry_text - 1;
    if (n) memcpy(reply->entry_text, e.bytes, n);
    reply->entry_text[n] = '\0';
  }
}

int connect(sqli_service* s, const sqli_connect_request* in, sqli_connect_reply* reply) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_CONNECT, &rq);
  rq.u.connect.flags = static_cast<unsigned>(in->flags);
  rq.u.connect.spec_kind = in->spec_kind;
  rq.u.connect.spec_text = in->spec_text;
  rq.u.connect.retry_count = in->retry_count;
  rq.u.connect.usable = in->usable;
  rq.u.connect.params = in->params;
  rq.u.connect.env = in->environment;
  rq.u.connect.open = in->open_item;
  int rc = call(s, &rq);
  // The peer's item is copied even when the request failed, so the caller can read the error
  // details of a refused connection.
  if (reply) copy_reply(rq.u.connect.out_peer_item, reply);
  return rc;
}

int release(sqli_service* s) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_RELEASE, &rq);
  return call(s, &rq);
}

int abort_association(sqli_service* s, int flags) {
  asf_request_block rq;
  asf_request_init(ASF_RQ_ABORT, &rq);
  rq.u.flags.flags = static_cast<unsigned>(flags);
  // give_back writes the block's association into s during this call, so the pointer can be
  // cleared only afterwards.
  int rc = call(s, &rq);
  s->association = nullptr;  // gone, whatever the outcome
  return rc;
}

void copy_text(char* dst, size_t size, const std::string& src) {
  // A text too long for the field is cut and still terminated.
  snprintf(dst, size, "%s", src.c_str());
}

int server_info(sqli_service* s, sqli_server_info* out) {
  // Cleared first, so a failed request, or a success without a candidate, leaves empty strings
  // rather than old contents.
  memset(out, 0, sizeof *out);
  asf_request_block rq;
  asf_request_init(ASF_RQ_OPTION, &rq);
  void* value = nullptr;
  rq.u.option.code = ASF_OPT_CANDIDATE;
  rq.u.option.value = &value;
  if (call(s, &rq) != 0) return -1;
  const asf_candidate* c = static_cast<const asf_candidate*>(value);
  if (!c) return 0;
  copy_text(out->server_name, sizeof out->server_name, c->server ? c->server : "");
  out->address_kind = c->address.kind == ASF_ADDR_TEXT ? SQLI_ADDRESS_TEXTUAL : 0;
  std::string t = c->address.text ? c->address.text : "";
  // The address text splits at its first two bars. For "db1|9088|tcp", a is 3 and b is 8, so the
  // host is "db1", the service is the 4 characters from offset 4, "9088", and the protocol is
  // "tcp". With no bar, both are npos and the whole text becomes the host.
  size_t a = t.find('|');
  size_t b = a == std::string::npos ? a : t.find('|', a + 1);
  copy_text(out->host, sizeof out->host, t.substr(0, a));
  if (a != std::string::npos)
    copy_text(out->service, sizeof out->service,
              t.substr(a + 1, b == std::string::npos ? b : b - a - 1));
  if (b != std::string::npos) copy_text(out->protocol, sizeof out->protocol, t.substr(b + 1));
  return 0;
}

// The slots are filled by position. get_send_buffer, send and receive share one signature, so
// swapping them would still compile.
const sqli_transport kAsfTransport = {get_send_buffer,   send,    receive, start,
                                      server_candidates, connect, release, abort_association,
                                      server_info};

}  // namespace

// The table is a constant with static lifetime, so callers may keep the pointer and must not free
// it.
extern "C" const sqli_transport* sqli_asf_transport(void) { return &kAsfTransport; }
