// The transport that new connections use: the one a caller installed, else
// the association layer's adapter, else (when the adapter has no table) one
// whose every request fails, so that a runtime without a layer reports an
// error instead of pretending to connect.
#include <string.h>

#include "net/asf_service.h"
#include "sql/sqli_stream.h"

extern "C" const sqli_transport* sqli_asf_transport(void);

namespace {

int refuse(sqli_service* sb) {
  sb->status = ASF_E_NOT_SUPPORTED;
  sb->secondary = 0;
  strcpy(sb->text, "no association layer");
  return -1;
}

int no_buffer(sqli_service* sb, sqli_buffer*) { return refuse(sb); }
int no_start(sqli_service* sb, int, int, int, int) { return refuse(sb); }
int no_candidates(sqli_service* sb, sqli_candidate_fn, void*) { return refuse(sb); }
int no_connect(sqli_service* sb, const sqli_connect_request*, sqli_connect_reply*) {
  return refuse(sb);
}
int no_release(sqli_service* sb) { return refuse(sb); }
int no_abort(sqli_service* sb, int) { return refuse(sb); }
int no_info(sqli_service* sb, sqli_server_info*) { return refuse(sb); }

const sqli_transport no_layer = {no_buffer,  no_buffer,  no_buffer, no_start, no_candidates,
                                 no_connect, no_release, no_abort,  no_info};

const sqli_transport* installed = nullptr;

}  // namespace

extern "C" const sqli_transport* sqli_transport_get(void) {
  if (installed != nullptr) return installed;
  if (const sqli_transport* adapter = sqli_asf_transport(); adapter != nullptr) return adapter;
  return &no_layer;
}

extern "C" void sqli_transport_set(const sqli_transport* transport) { installed = transport; }
