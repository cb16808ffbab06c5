// The transport table of layer_transport.h.
#include "tests/support/layer_transport.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "net/asf_conn_params.h"
#include "net/asf_request.h"
#include "sql/sqli_stream.h"

namespace tqtest {

namespace {

// The runtime's service block and the layer's share their first fields.
asf_service_block layer_block(const sqli_service* s) {
  // Zeroing first means every field not assigned here reaches asf_call as zero. Each table
  // function builds a fresh block, so only the association and the timeout carry over from the
  // caller's.
  asf_service_block sb;
  memset(&sb, 0, sizeof sb);
  sb.association = static_cast<asf_assoc*>(s->association);
  sb.mode = 1;
  sb.timeout = s->timeout;
  return sb;
}

// Hands the outcome of asf_call to the caller's block and passes rc through, so each table
// function can end with it. It runs after failures too, which is how the status and text of a
// failed request get out.
int back(sqli_service* s, const asf_service_block& sb, int rc) {
  s->status = sb.status;
  s->secondary = sb.secondary;
  memcpy(s->text, sb.text, sizeof s->text);
  // The copy takes the full array, so a text that fills it would have no terminator without this.
  s->text[sizeof s->text - 1] = '\0';
  s->association = sb.association;
  return rc;
}

int get_send_buffer(sqli_service* s, sqli_buffer* out) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_GET_SEND_BUFFER, &rq);
  int rc = asf_call(&sb, &rq);
  if (rc == 0) {
    out->data = rq.u.buffer.out->data;
    out->length = static_cast<int>(rq.u.buffer.out->length);
    // Keeps the layer's own buffer with the record, because send must give that same buffer back
    // to the layer.
    out->layer_record = rq.u.buffer.out;
  }
  return back(s, sb, rc);
}

int send(sqli_service* s, sqli_buffer* record) {
  asf_buffer* b = static_cast<asf_buffer*>(record->layer_record);
  // layer_record must already be set, as get_send_buffer does. The caller may have moved data or
  // changed length since then, so both go back into the layer's buffer before the call.
  b->data = record->data;
  b->length = static_cast<unsigned>(record->length);
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_SEND, &rq);
  rq.u.data.must_be_minus1 = -1;
  rq.u.data.buffer = b;
  int rc = asf_call(&sb, &rq);
  record->data = b->data;
  record->length = static_cast<int>(b->length);
  return back(s, sb, rc);
}

int receive(sqli_service* s, sqli_buffer* out) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_RECEIVE, &rq);
  rq.u.data.must_be_minus1 = -1;
  int rc = asf_call(&sb, &rq);
  // On failure out is left as the caller passed it.
  if (rc == 0) {
    out->data = rq.u.data.buffer->data;
    out->length = static_cast<int>(rq.u.data.buffer->length);
    out->layer_record = rq.u.data.buffer;
  }
  return back(s, sb, rc);
}

int start(sqli_service* s, int flags, int a, int b, int c) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_INIT, &rq);
  rq.u.init.flags = static_cast<unsigned>(flags);
  rq.u.init.setting_a = a;
  rq.u.init.setting_b = b;
  rq.u.init.setting_c = c;
  // back takes sb by reference and its arguments are evaluated before its body runs, so it reads
  // the status that this asf_call left.
  return back(s, sb, asf_call(&sb, &rq));
}

int candidates(sqli_service* s, sqli_candidate_fn each, void* context) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_SERVER_INFO, &rq);
  int rc = asf_call(&sb, &rq);
  // A nonzero result from the callback ends the walk early, but the list is still freed and rc
  // does not change.
  if (rc == 0 && rq.u.info.out) {
    for (int i = 0; i < rq.u.info.out->count; ++i)
      if (each(context, rq.u.info.out->items[i].server, "") != 0) break;
    srv_free_candidates(rq.u.info.out);
  }
  return back(s, sb, rc);
}

int connect(sqli_service* s, const sqli_connect_request* r, sqli_connect_reply* reply) {
  asf_service_block sb = layer_block(s);
  // layer_block copied the caller's old association; a connect has to begin without one.
  sb.association = nullptr;
  asf_request_block rq;
  asf_request_init(ASF_RQ_CONNECT, &rq);
  rq.u.connect.flags = static_cast<unsigned>(r->flags);
  rq.u.connect.spec_kind = r->spec_kind;
  rq.u.connect.spec_text = r->spec_text;
  rq.u.connect.retry_count = r->retry_count;
  rq.u.connect.usable = r->usable;
  rq.u.connect.params = r->params;
  rq.u.connect.env = r->environment;
  rq.u.connect.open = r->open_item;
  int rc = asf_call(&sb, &rq);
  memset(reply, 0, sizeof *reply);
  // The item is looked at whatever rc is, so a refused connect can still deliver the server's
  // status record. Without an item the reply stays all zero.
  const asf_db_item* item = rq.u.connect.out_peer_item;
  if (item) {
    reply->item_kind = item->kind;
    if (item->kind == ASF_ITEM_REPLY && item->detail) {
      auto* d = static_cast<const asf_reply_detail*>(item->detail);
      reply->detail_kind = d->kind;
      reply->error = d->error;
      reply->error2 = d->error2;
      reply->warning = d->warning;
      reply->entry_count = d->entry_count;
      if (d->entry_count > 0 && d->entries) {
        reply->entry_value = d->entries[0].value;
        int n = d->entries[0].length;
        // One byte is kept for the terminator, which the memset above supplies. With room for 8,
        // an entry of 12 bytes is cut to 7, and entry_length reports 7.
        if (n > SQLI_REPLY_ENTRY_TEXT - 1) n = SQLI_REPLY_ENTRY_TEXT - 1;
        if (n > 0 && d->entries[0].bytes) memcpy(reply->entry_text, d->entries[0].bytes, static_cast<size_t>(n));
        reply->entry_length = n;
      }
    }
  }
  // back copies sb.association to the caller, so the connection's result has to be placed there
  // first.
  sb.association = rq.u.connect.out;
  return back(s, sb, rc);
}

int release(sqli_service* s) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_RELEASE, &rq);
  return back(s, sb, asf_call(&sb, &rq));
}

int abort_it(sqli_service* s, int flags) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_ABORT, &rq);
  rq.u.flags.flags = static_cast<unsigned>(flags);
  return back(s, sb, asf_call(&sb, &rq));
}

int server_info(sqli_service* s, sqli_server_info* out) {
  asf_service_block sb = layer_block(s);
  asf_request_block rq;
  asf_request_init(ASF_RQ_OPTION, &rq);
  // The layer stores a pointer through option.value. The candidate is only read here and not
  // freed, unlike the list in candidates.
  asf_candidate* c = nullptr;
  rq.u.option.code = ASF_OPT_CANDIDATE;
  rq.u.option.value = &c;
  int rc = asf_call(&sb, &rq);
  memset(out, 0, sizeof *out);
  if (rc == 0 && c) {
    snprintf(out->server_name, sizeof out->server_name, "%s", c->server ? c->server : "");
    std::string a = c->address.text ? c->address.text : "";
    size_t p1 = a.find('|'), p2 = p1 == std::string::npos ? p1 : a.find('|', p1 + 1);
    if (p2 != std::string::npos) {
      out->address_kind = SQLI_ADDRESS_TEXTUAL;
      snprintf(out->host, sizeof out->host, "%s", a.substr(0, p1).c_str());
      snprintf(out->service, sizeof out->service, "%s", a.substr(p1 + 1, p2 - p1 - 1).c_str());
      snprintf(out->protocol, sizeof out->protocol, "%s", a.substr(p2 + 1).c_str());
    }
  }
  return back(s, sb, rc);
}

// The initializers are positional and must follow the member order of sqli_transport.
const sqli_transport kTable = {get_send_buffer, send, receive, start, candidates,
                               connect, release, abort_it, server_info};

}  // namespace

const sqli_transport* layer_transport() { return &kTable; }

}  // namespace tqtest
